import "../appearance/styles.css";
import { PrivacyPage } from "../public/PrivacyPage";
import { mountPage } from "../public/mountPage";

mountPage(<PrivacyPage />);
