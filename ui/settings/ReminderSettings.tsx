import { Bell } from "lucide-react";
import { useState } from "react";
import {
  browserNotificationsOn,
  browserPermission,
  inDesktopShell,
  setBrowserNotifications,
} from "../reminders/notifications";
import { Row, Section } from "./settingsParts";
import { ToggleSwitch } from "./ToggleSwitch";

const TITLE = "Browser notifications";

/** Where reminders appear: the desktop's notifications in the window; in a browser, a switch. */
export function ReminderSettings() {
  const [on, setOn] = useState(browserNotificationsOn);
  const [status, setStatus] = useState<string | undefined>();
  if (inDesktopShell()) {
    return (
      <Section title="Reminders" description="Task reminders appear as desktop notifications.">
        <Row
          icon={Bell}
          title="Desktop notifications"
          description="Each reminder offers Done and In 10 minutes; clicking it opens the task."
        />
      </Section>
    );
  }
  const permission = browserPermission();
  const change = async (value: boolean) => {
    const nowOn = await setBrowserNotifications(value);
    setOn(nowOn);
    if (value && !nowOn)
      setStatus(
        browserPermission() === "unsupported"
          ? "This browser cannot show notifications."
          : "This browser blocks notifications from the planner: allow them in its site settings, then try again.",
      );
    else setStatus(undefined);
  };
  return (
    <Section title="Reminders" description="Task reminders, while the planner is open in this browser.">
      <Row
        icon={Bell}
        title={TITLE}
        description={
          permission === "unsupported"
            ? "This browser cannot show notifications: reminders appear inside the planner."
            : "Show reminders as this browser's notifications. When off, they appear inside the planner."
        }
        status={status}
      >
        <ToggleSwitch
          checked={on && permission === "granted"}
          label={TITLE}
          onChange={(value) => void change(value)}
        />
      </Row>
    </Section>
  );
}
