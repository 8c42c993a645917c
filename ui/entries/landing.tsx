import "../appearance/styles.css";
import { LandingPage } from "../public/LandingPage";
import { mountPage } from "../public/mountPage";

mountPage(<LandingPage />);
