import {
  CircleCheck,
  Compass,
  LayoutDashboard,
  Lightbulb,
  Plus,
  Settings,
  Target,
  type LucideIcon,
} from "lucide-react";

export type TutorialStep = { icon: LucideIcon; caption?: string; title: string; body: string };

export const tutorialSteps: readonly TutorialStep[] = [
  {
    icon: Compass,
    title: "Welcome to Vantress",
    body: "A more organised, intentional way of life. This quick walkthrough covers the key features — takes about a minute.",
  },
  {
    icon: LayoutDashboard,
    caption: "Home",
    title: "Your day, at a glance",
    body: "Home shows your greeting, this week's theme, Inbox for unscheduled captures, Today's tasks, and a Thoughts well for fleeting ideas.",
  },
  {
    icon: Plus,
    caption: "Tasks",
    title: "Add a task in a tap",
    body: "Click + in any section to add a task inline. Press Ctrl+K from anywhere to open Quick Capture without leaving what you're doing.",
  },
  {
    icon: CircleCheck,
    caption: "Tasks",
    title: "Check it off when it's done",
    body: "Click the circle on any task to complete it. Click again to undo. With Kanban on, the first click moves it to In Progress — second click marks it Done.",
  },
  {
    icon: Lightbulb,
    caption: "Thoughts",
    title: "Capture a fleeting thought",
    body: "Type in the Thoughts well and press Enter. Today's thoughts stay visible until midnight. Link them to an objective using the link icon.",
  },
  {
    icon: Target,
    caption: "Objectives",
    title: "Track goals, groom the work",
    body: "Objectives hold your bigger goals with key results and linked tasks. Expand any objective to groom linked tasks inline — edit titles, dates, and advance status without leaving the view.",
  },
  {
    icon: Compass,
    caption: "Weekly Chart",
    title: "Set your week's intentions",
    body: "Head to Weekly Chart on Monday to set a theme and up to three intentions. Friday and Saturday it opens for your weekly review. Thoughts captured during the week surface here too.",
  },
  {
    icon: Settings,
    caption: "Settings",
    title: "Choose the systems that fit you",
    body: "Settings lets you toggle GTD Inbox, the Eisenhower Matrix, Kanban in-progress state, Thoughts capture, Deep Work energy tags, and the daily quote. Pick what fits your style. Press ? at any time for every keyboard shortcut: n for a new task, / to search, g then a letter to change view, j and k to move between tasks, x to move a task on, Ctrl+Z to undo.",
  },
];
