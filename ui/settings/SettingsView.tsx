import { useEffect, useState, type ReactNode } from "react";
import {
  Grid2x2,
  Inbox,
  Kanban,
  Lightbulb,
  ListChecks,
  LogOut,
  Moon,
  Quote,
  RefreshCw,
  Settings as SettingsIcon,
  Sun,
  Zap,
  type LucideIcon,
} from "lucide-react";
import type { TaskFormStyle } from "../../core/types";
import { fontOptions, textSizeOptions, themeOptions } from "../appearance/appearance";
import { useAppearance } from "../appearance/ThemeProvider";
import { borderedButton, focusRing, Row, Section } from "./settingsParts";
import { ReminderSettings } from "./ReminderSettings";
import { ThemeSwatch } from "./ThemeSwatch";
import { SYNC_STATUS_TEXT, useSyncInfo } from "./syncInfo";
import { ToggleSwitch } from "./ToggleSwitch";
import { APP_VERSION } from "../common/appVersion";

export type SettingsViewProps = {
  gtdEnabled?: boolean;
  eisenhowerEnabled?: boolean;
  kanbanEnabled?: boolean;
  quotesEnabled?: boolean;
  thoughtsEnabled?: boolean;
  deepWorkEnabled?: boolean;
  taskFormStyle?: TaskFormStyle;
  syncEnabled?: boolean;
  onToggleGTD?: (value: boolean) => void;
  onToggleEisenhower?: (value: boolean) => void;
  onToggleKanban?: (value: boolean) => void;
  onToggleQuotes?: (value: boolean) => void;
  onToggleThoughts?: (value: boolean) => void;
  onToggleDeepWork?: (value: boolean) => void;
  onSetTaskFormStyle?: (style: TaskFormStyle) => void;
  onEnableSync?: () => void;
  onDisableSync?: () => void;
  onSignOut?: () => void;
  onReset?: () => void;
  onReplayTutorial?: () => void;
  /** The "Your data" section, shown after Sync. */
  yourData?: ReactNode;
};

function SwitchRow(props: {
  icon: LucideIcon;
  title: string;
  description: string;
  value: boolean;
  onChange?: (value: boolean) => void;
}) {
  return (
    <Row icon={props.icon} title={props.title} description={props.description}>
      <ToggleSwitch checked={props.value} label={props.title} onChange={props.onChange} />
    </Row>
  );
}

function SyncRow({
  syncEnabled,
  onEnableSync,
  onDisableSync,
  onSignOut,
}: Pick<SettingsViewProps, "syncEnabled" | "onEnableSync" | "onDisableSync" | "onSignOut">) {
  const [confirmingSignOut, setConfirmingSignOut] = useState(false);
  const { available, status } = useSyncInfo();
  if (!syncEnabled && !available) {
    return (
      <Row
        icon={RefreshCw}
        title="Sync is off"
        description="This build of Vantress has no sync service, so your data stays on this device only."
      />
    );
  }
  if (!syncEnabled) {
    return (
      <Row
        icon={RefreshCw}
        title="Sync is off"
        description="Your data stays on this device only — nothing leaves it unless you turn sync on."
      >
        {onEnableSync && (
          <button
            type="button"
            onClick={onEnableSync}
            className={`shrink-0 rounded-control bg-primary px-3 py-1.5 text-sm font-semibold text-primary-foreground ${focusRing}`}
          >
            Enable sync
          </button>
        )}
      </Row>
    );
  }
  return (
    <Row
      icon={RefreshCw}
      title="Sync is on"
      description="Your data syncs to your account and stays available on any device you sign into."
      status={status && SYNC_STATUS_TEXT[status]}
    >
      <div className="flex shrink-0 items-center gap-2">
        {onDisableSync && (
          <button
            type="button"
            onClick={onDisableSync}
            title="Stop syncing on this device but stay signed in — your data stays here."
            className={borderedButton}
          >
            Turn off
          </button>
        )}
        {onSignOut &&
          (confirmingSignOut ? (
            <>
              {status && status !== "saved" && (
                <p role="alert" className="max-w-56 text-xs text-muted-foreground">
                  Some changes have not reached your account yet: they will be kept as a backup on this device
                  (“Your data”).
                </p>
              )}
              <button
                type="button"
                onClick={onSignOut}
                className={`px-2 py-1.5 text-sm font-semibold text-destructive ${focusRing}`}
              >
                Sign out
              </button>
              <button
                type="button"
                onClick={() => setConfirmingSignOut(false)}
                className={`px-2 py-1.5 text-sm text-muted-foreground hover:text-foreground ${focusRing}`}
              >
                Cancel
              </button>
            </>
          ) : (
            <button
              type="button"
              onClick={() => setConfirmingSignOut(true)}
              title="End your session and clear data from this device. Your synced data stays safe in your account."
              className={borderedButton}
            >
              <LogOut size={14} aria-hidden="true" />
              Sign out
            </button>
          ))}
      </div>
    </Row>
  );
}

/** Asks the shell for its version each time the view is shown; the built-in one stays otherwise. */
function useAppVersion(): string {
  const [version, setVersion] = useState(APP_VERSION);
  useEffect(() => {
    let shown = true;
    // The bridge module is loaded on demand, not with the page.
    import("../common/hostBridge")
      .then((bridge) => bridge.hostAppVersion())
      .then((reported) => {
        if (shown) setVersion(reported);
      })
      .catch(() => {});
    return () => {
      shown = false;
    };
  }, []);
  return version;
}

/** Frameworks, features, task form, appearance and sync, with the version line and the reset. */
export function SettingsView(props: SettingsViewProps) {
  const {
    gtdEnabled = true,
    eisenhowerEnabled = true,
    kanbanEnabled = true,
    quotesEnabled = true,
    thoughtsEnabled = false,
    deepWorkEnabled = false,
    taskFormStyle,
    onSetTaskFormStyle,
    onReset,
    onReplayTutorial,
  } = props;
  const { theme, setTheme, mode, setMode, font, setFont, textSize, setTextSize } = useAppearance();
  const version = useAppVersion();
  const scale = textSizeOptions[textSize]?.scale ?? 1;
  const compact = taskFormStyle === "compact";

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto w-full max-w-3xl p-8 lg:max-w-4xl">
        <header className="animate-fade-up flex items-center gap-3">
          <SettingsIcon size={24} aria-hidden="true" className="text-primary" />
          <div>
            <h1 className="text-2xl font-bold tracking-tight">Settings</h1>
            <p className="text-sm text-muted-foreground">Preferences and appearance.</p>
          </div>
        </header>

        <div className="animate-fade-up mt-6 flex flex-col gap-6" style={{ animationDelay: "0.05s" }}>
          <Section title="Sync" description="Keep your data available across devices.">
            <SyncRow
              syncEnabled={props.syncEnabled ?? false}
              onEnableSync={props.onEnableSync}
              onDisableSync={props.onDisableSync}
              onSignOut={props.onSignOut}
            />
          </Section>

          {props.yourData}

          <Section title="Models and System" description="Enable or disable productivity frameworks.">
            <SwitchRow
              icon={Inbox}
              title="GTD (Getting Things Done)"
              description="Shows the Inbox in Home view for capturing unscheduled tasks."
              value={gtdEnabled}
              onChange={props.onToggleGTD}
            />
            <SwitchRow
              icon={Grid2x2}
              title="Eisenhower Matrix"
              description="Urgency/importance pills on tasks and the Matrix view. Disable for a cleaner look."
              value={eisenhowerEnabled}
              onChange={props.onToggleEisenhower}
            />
            <SwitchRow
              icon={Kanban}
              title="Kanban / In Progress"
              description="Two-click task completion with an amber In Progress state. Disable for single-click done."
              value={kanbanEnabled}
              onChange={props.onToggleKanban}
            />
          </Section>

          <Section title="Features" description="Enable or disable optional features.">
            <SwitchRow
              icon={Lightbulb}
              title="Thoughts"
              description="Quick-capture fleeting ideas linked to objectives."
              value={thoughtsEnabled}
              onChange={props.onToggleThoughts}
            />
            <SwitchRow
              icon={Zap}
              title="Deep Work"
              description="Energy tagging on tasks and a focused execution mode."
              value={deepWorkEnabled}
              onChange={props.onToggleDeepWork}
            />
            <SwitchRow
              icon={Quote}
              title="Daily quote"
              description="A motivational quote shown each day on the home screen."
              value={quotesEnabled}
              onChange={props.onToggleQuotes}
            />
          </Section>

          <ReminderSettings />

          <Section
            title="Task form"
            description="Choose how much detail you see when creating or editing tasks."
          >
            <Row
              icon={ListChecks}
              title={compact ? "Compact" : "Long form"}
              description={
                compact
                  ? "Icon-only chips — fast to scan and fill."
                  : "Labels on every field — easier when getting started."
              }
            >
              <div
                role="group"
                aria-label="Task form style"
                className="flex shrink-0 rounded-control bg-muted p-1"
              >
                {(
                  [
                    ["compact", "Compact"],
                    ["longform", "Long form"],
                  ] as const
                ).map(([value, label]) => (
                  <button
                    key={value}
                    type="button"
                    aria-pressed={taskFormStyle === value}
                    onClick={() => onSetTaskFormStyle?.(value)}
                    className={`rounded-md px-3 py-1 text-sm font-medium ${focusRing} ${
                      taskFormStyle === value ? "bg-card text-foreground shadow-sm" : "text-muted-foreground"
                    }`}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </Row>
          </Section>

          <Section title="Appearance" description="Light or dark interface.">
            <div role="group" aria-label="Mode" className="grid grid-cols-2 gap-3">
              {(
                [
                  ["light", "Light", Sun],
                  ["dark", "Dark", Moon],
                ] as const
              ).map(([value, label, Icon]) => (
                <button
                  key={value}
                  type="button"
                  aria-pressed={mode === value}
                  onClick={() => setMode(value)}
                  className={`flex items-center justify-center gap-2 rounded-control border-2 px-4 py-3 text-sm font-medium ${focusRing} ${
                    mode === value
                      ? "border-primary bg-primary/10 text-primary"
                      : "border-border text-muted-foreground"
                  }`}
                >
                  <Icon size={16} aria-hidden="true" />
                  {label}
                </button>
              ))}
            </div>
          </Section>

          <Section title="Colour theme" description="Choose the accent palette.">
            <div role="group" aria-label="Colour theme" className="grid grid-cols-5 gap-3">
              {themeOptions.map((option) => {
                const selected = theme === option.name;
                return (
                  <button
                    key={option.name}
                    type="button"
                    aria-pressed={selected}
                    onClick={() => setTheme(option.name)}
                    className={`flex flex-col items-center gap-2 rounded-xl ${focusRing}`}
                  >
                    <ThemeSwatch option={option} selected={selected} />
                    <span
                      className={`text-xs ${selected ? "font-semibold text-foreground" : "text-muted-foreground"}`}
                    >
                      {option.label}
                    </span>
                  </button>
                );
              })}
            </div>
          </Section>

          <Section title="Font" description="Choose your typeface.">
            <div role="group" aria-label="Font" className="grid grid-cols-2 gap-2.5">
              {fontOptions.map((option) => {
                const selected = font === option.name;
                return (
                  <button
                    key={option.name}
                    type="button"
                    aria-pressed={selected}
                    onClick={() => setFont(option.name)}
                    className={`rounded-control border-2 px-4 py-3 text-left ${focusRing} ${selected ? "border-primary bg-primary/5" : "border-border"}`}
                  >
                    <span
                      className={`block font-medium ${selected ? "" : "opacity-80"}`}
                      style={{ fontFamily: `var(${option.cssVar})` }}
                    >
                      {option.label}
                    </span>
                    <span className="block text-xs text-muted-foreground">{option.description}</span>
                  </button>
                );
              })}
            </div>
          </Section>

          <Section title="Text size" description="Adjust the reading size across the app.">
            <input
              type="range"
              min={0}
              max={4}
              step={1}
              value={textSize}
              aria-label="Text size"
              aria-valuetext={textSizeOptions[textSize]?.label}
              onChange={(event) => setTextSize(Number.parseInt(event.target.value, 10))}
              className="w-full accent-[var(--primary)]"
            />
            <div className="mt-1 flex justify-between">
              {textSizeOptions.map((option) => (
                <button
                  key={option.index}
                  type="button"
                  aria-pressed={textSize === option.index}
                  onClick={() => setTextSize(option.index)}
                  className={`text-[0.625rem] ${focusRing} ${textSize === option.index ? "font-semibold text-primary" : "text-muted-foreground"}`}
                >
                  {option.label}
                </button>
              ))}
            </div>
            <div className="mt-4 rounded-2xl border border-border bg-muted/50 p-4">
              <p className="text-xs uppercase tracking-wide text-muted-foreground">Preview</p>
              <p className="mt-1 font-semibold" style={{ fontSize: `${scale}rem` }}>
                The quick brown fox jumps over the lazy dog.
              </p>
              <p className="mt-1 text-muted-foreground" style={{ fontSize: `${0.875 * scale}rem` }}>
                Your tasks, intentions, and weekly rhythm — all in one place.
              </p>
            </div>
          </Section>

          <footer className="flex items-center justify-between pb-4 text-xs text-muted-foreground">
            <div className="flex items-center gap-3">
              <span>Vantress v{version}</span>
              {onReplayTutorial && (
                <button
                  type="button"
                  onClick={onReplayTutorial}
                  className={`hover:text-primary ${focusRing}`}
                >
                  View tutorial
                </button>
              )}
            </div>
            {onReset && (
              <button type="button" onClick={onReset} className={`hover:text-destructive ${focusRing}`}>
                Reset all data
              </button>
            )}
          </footer>
        </div>
      </div>
    </div>
  );
}
