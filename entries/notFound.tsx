import "../ui/appearance/styles.css";
import { NotFoundScreen } from "../ui/public/NotFoundScreen";
import { mountPage } from "../ui/public/mountPage";

mountPage(<NotFoundScreen />);
