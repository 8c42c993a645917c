import { useState } from "react";
import {
  CalendarDays,
  ChevronLeft,
  ChevronRight,
  Compass,
  Globe,
  LayoutDashboard,
  Lightbulb,
  ListTodo,
  Settings,
  Target,
  type LucideIcon,
} from "lucide-react";
import type { Onboarding, ViewId } from "../../core/types";

export type SidebarProps = {
  onboarding: Onboarding;
  activeView: ViewId;
  setActiveView: (view: ViewId) => void;
  thoughtsEnabled: boolean;
  thoughtsOpen: boolean;
  setThoughtsOpen: (open: boolean) => void;
  /** Set while a modal overlay covers the frame. */
  inert?: boolean;
};

type NavEntry = { id: ViewId; label: string; icon: LucideIcon; offered: (pace: unknown) => boolean };

const always = () => true;
const structuredOrMore = (pace: unknown) => pace === undefined || pace === "structured" || pace === "full";
const fullOnly = (pace: unknown) => pace === undefined || pace === "full";

const navEntries: readonly NavEntry[] = [
  { id: "home", label: "Home", icon: LayoutDashboard, offered: always },
  { id: "tasks", label: "Tasks", icon: ListTodo, offered: always },
  { id: "vantress", label: "Weekly Chart", icon: Compass, offered: structuredOrMore },
  { id: "objectives", label: "Objectives", icon: Target, offered: structuredOrMore },
  { id: "calendar", label: "Calendar", icon: CalendarDays, offered: fullOnly },
];

const entryBase =
  "flex w-full items-center gap-3 rounded-md py-2 text-sm font-medium transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring";
const entryIdle = "text-muted-foreground hover:bg-accent/60";
const entryActive = "bg-accent text-accent-foreground";

export function BrandIcon() {
  return (
    <span
      aria-hidden="true"
      className="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-white"
      style={{ background: "var(--tavro-icon-gradient, var(--primary))" }}
    >
      <Globe size={18} strokeWidth={2} />
    </span>
  );
}

/** The column at the left of the frame: the views, the Thoughts toggle and Settings. */
export function Sidebar({
  onboarding,
  activeView,
  setActiveView,
  thoughtsEnabled,
  thoughtsOpen,
  setThoughtsOpen,
  inert = false,
}: SidebarProps) {
  const [collapsed, setCollapsed] = useState(false);
  const pace = onboarding.pace;
  const entries = navEntries.filter((entry) => entry.offered(pace));
  const layout = collapsed ? "justify-center px-0" : "px-3";

  const entryButton = (
    key: string,
    label: string,
    Icon: LucideIcon,
    highlighted: boolean,
    onClick: () => void,
    current: boolean | undefined,
  ) => (
    <li key={key}>
      <button
        type="button"
        className={`${entryBase} ${layout} ${highlighted ? entryActive : entryIdle}`}
        onClick={onClick}
        aria-current={current ? "page" : undefined}
        aria-pressed={current === undefined ? highlighted : undefined}
        aria-label={collapsed ? label : undefined}
        title={collapsed ? label : undefined}
      >
        <Icon size={18} aria-hidden="true" className="shrink-0" />
        {!collapsed && <span className="truncate">{label}</span>}
      </button>
    </li>
  );

  return (
    <aside
      aria-label="Sidebar"
      inert={inert}
      data-collapsed={collapsed ? "true" : "false"}
      className={`flex h-full shrink-0 flex-col overflow-hidden border-r border-border bg-sidebar transition-[width,padding] duration-200 ease-out ${
        collapsed ? "w-14 px-2" : "w-56 px-3"
      }`}
    >
      <div className={`flex h-16 items-center ${collapsed ? "justify-center" : "justify-between"}`}>
        <div className="flex min-w-0 items-center gap-2">
          <BrandIcon />
          {!collapsed && (
            <span
              className="truncate text-foreground"
              style={{
                fontFamily: "var(--font-system)",
                fontSize: "1.2rem",
                fontWeight: 700,
                letterSpacing: "-0.03em",
              }}
            >
              Vantress
            </span>
          )}
        </div>
        {!collapsed && (
          <button
            type="button"
            onClick={() => setCollapsed(true)}
            aria-label="Collapse sidebar"
            title="Collapse sidebar"
            className="rounded-md p-1 text-muted-foreground hover:bg-accent/60 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <ChevronLeft size={18} aria-hidden="true" />
          </button>
        )}
      </div>

      <nav aria-label="Views" className="flex-1">
        <ul className="flex flex-col gap-1">
          {entries.map((entry) =>
            entryButton(
              entry.id,
              entry.label,
              entry.icon,
              entry.id === activeView,
              () => setActiveView(entry.id),
              entry.id === activeView,
            ),
          )}
          {thoughtsEnabled &&
            entryButton(
              "thoughts",
              "Thoughts",
              Lightbulb,
              thoughtsOpen,
              () => setThoughtsOpen(!thoughtsOpen),
              undefined,
            )}
        </ul>
      </nav>

      <div className="pb-4 pt-2">
        {collapsed ? (
          <button
            type="button"
            onClick={() => setCollapsed(false)}
            aria-label="Expand sidebar"
            title="Expand sidebar"
            className={`${entryBase} justify-center px-0 ${entryIdle}`}
          >
            <ChevronRight size={18} aria-hidden="true" />
          </button>
        ) : (
          <ul>
            {entryButton(
              "settings",
              "Settings",
              Settings,
              activeView === "settings",
              () => setActiveView("settings"),
              activeView === "settings",
            )}
          </ul>
        )}
      </div>
    </aside>
  );
}
