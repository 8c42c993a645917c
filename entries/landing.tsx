import "../ui/appearance/styles.css";
import { LandingPage } from "../ui/public/LandingPage";
import { mountPage } from "../ui/public/mountPage";

mountPage(<LandingPage />);
