import "../appearance/styles.css";
import { NotFoundScreen } from "../public/NotFoundScreen";
import { mountPage } from "../public/mountPage";

mountPage(<NotFoundScreen />);
