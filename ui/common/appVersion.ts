// The planner's version, read from package.json when the interface is built: the one place it is
// written (the desktop program and the packages take theirs from the same file).
import { version } from "../../package.json";

export const APP_VERSION: string = version;
