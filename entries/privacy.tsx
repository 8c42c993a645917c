import "../ui/appearance/styles.css";
import { PrivacyPage } from "../ui/public/PrivacyPage";
import { mountPage } from "../ui/public/mountPage";

mountPage(<PrivacyPage />);
