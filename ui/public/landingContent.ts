// Sample content the landing page shows in its miniature windows. Static marketing copy, never the
// user's own data.
import { APP_VERSION } from "../common/appVersion";
import type { Quadrant } from "../tasks/quadrants";

export type ShowcaseTask = {
  title: string;
  quadrant: Quadrant;
  state: "todo" | "in-progress" | "done";
};

export const showcaseTasks: readonly ShowcaseTask[] = [
  { title: "Ship v0.4 release notes", quadrant: "do-first", state: "in-progress" },
  { title: "Review Q3 objectives", quadrant: "schedule", state: "todo" },
  { title: "Reply to design feedback", quadrant: "delegate", state: "todo" },
  { title: "Clean up backlog", quadrant: "eliminate", state: "done" },
];

export const showcaseIntentions: readonly string[] = [
  "Ship the timeline redesign",
  "Protect two mornings for writing",
  "Say no to one non-essential meeting",
];

export type ShowcaseSwitch = {
  label: string;
  description: string;
  on: boolean;
};

export const showcaseSwitches: readonly ShowcaseSwitch[] = [
  { label: "GTD (Getting Things Done)", description: "Capture unscheduled tasks in an Inbox.", on: true },
  { label: "Eisenhower Matrix", description: "Urgency/importance pills on every task.", on: true },
  { label: "Kanban / In Progress", description: "Two-click completion with an in-between state.", on: false },
];

export type FeatureCard = {
  title: string;
  description: string;
};

export const featureCards: readonly FeatureCard[] = [
  {
    title: "Tasks that fit your day",
    description: "Capture fast, schedule by day or week, and see what actually needs doing today.",
  },
  {
    title: "A weekly rhythm",
    description:
      "Set a theme and intentions each week, then reflect on how it went — automatically saved as you go.",
  },
  {
    title: "Objectives that connect to the work",
    description:
      "Link tasks and thoughts to the goals they actually serve, and track progress as you complete them.",
  },
  {
    title: "A calendar view to allow for macro progress planning",
    description: "Zoom from a single week's rhythm to a multi-month timeline of your objectives.",
  },
];

export const installerVersion = APP_VERSION;
export const installerPath = `/downloads/Vantress_${installerVersion}_x64-setup.exe`;
