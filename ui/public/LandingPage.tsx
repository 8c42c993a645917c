import { CalendarRange, Download, ListChecks, Repeat, Target, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { BrandMark } from "./BrandMark";
import { featureCards, installerPath, installerVersion } from "./landingContent";
import { HoverMotion, Reveal } from "./Reveal";
import { SystemCard, TodayCard, WeekCard } from "./ShowcaseCards";

const focusRing =
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2";

const featureIcons: readonly LucideIcon[] = [ListChecks, Repeat, Target, CalendarRange];

type ShowcaseRowProps = {
  title: string;
  text: string;
  card: ReactNode;
  cardSide: "left" | "right";
};

function ShowcaseRow({ title, text, card, cardSide }: ShowcaseRowProps) {
  return (
    <Reveal>
      <div
        className={`flex flex-col items-center gap-8 md:gap-14 ${cardSide === "left" ? "md:flex-row" : "md:flex-row-reverse"}`}
      >
        <div className="w-full md:w-1/2">{card}</div>
        <div className="w-full md:w-1/2">
          <h3 className="text-2xl font-semibold tracking-tight">{title}</h3>
          <p className="mt-3 text-muted-foreground">{text}</p>
        </div>
      </div>
    </Reveal>
  );
}

/** The public site's front page: what the planner is, what it looks like, and where to get it. */
export function LandingPage() {
  return (
    <div className="min-h-screen bg-background text-foreground">
      <div className="mx-auto flex max-w-5xl flex-col px-6">
        <header className="flex items-center justify-between py-6">
          <div className="flex items-center gap-3">
            <BrandMark />
            <span className="rounded-full bg-primary px-2 py-0.5 text-[0.65rem] font-semibold uppercase tracking-wider text-primary-foreground">
              Beta
            </span>
          </div>
          <a
            href="/app"
            className={`rounded-control border border-border bg-card px-4 py-2 text-sm font-medium transition-colors hover:bg-secondary ${focusRing}`}
          >
            Sign in
          </a>
        </header>

        <main>
          <Reveal trigger="load" className="flex flex-col items-center py-20 text-center md:py-28">
            <h1 className="text-5xl font-semibold tracking-tight md:text-6xl">Your life, in focus.</h1>
            <p className="mt-5 max-w-xl text-lg text-muted-foreground">
              Tasks, weekly planning, and long-term goals in a single app — so you stop stitching together
              five.
            </p>
            <a
              href="/app"
              className={`mt-9 rounded-control bg-primary px-7 py-3.5 text-lg font-medium text-primary-foreground shadow-card transition-opacity hover:opacity-90 ${focusRing}`}
            >
              Get started →
            </a>
          </Reveal>

          <section aria-labelledby="showcase-heading" className="py-12">
            <div className="mx-auto max-w-2xl text-center">
              <h2 id="showcase-heading" className="text-3xl font-semibold tracking-tight md:text-4xl">
                Zoom out to your objectives, zoom in to today.
              </h2>
              <p className="mt-4 text-muted-foreground">
                Vantress moves from a single day's tasks to a multi-month view of your goals, so what you do
                today always connects to where you're headed.
              </p>
            </div>
            <div className="mt-16 flex flex-col gap-20">
              <ShowcaseRow
                title="Start with today"
                text="Quadrant-sorted tasks so the urgent-and-important stuff never hides in a long list."
                card={<TodayCard />}
                cardSide="left"
              />
              <ShowcaseRow
                title="Plan the week, not just the day"
                text="Set a theme and intentions for the week — your direction stays clear."
                card={<WeekCard />}
                cardSide="right"
              />
              <ShowcaseRow
                title="Your system, your rules"
                text="Switch on GTD, the Eisenhower Matrix, or Kanban whenever they help — and switch them off when they don't."
                card={<SystemCard />}
                cardSide="left"
              />
            </div>
          </section>

          <section aria-label="Features" className="grid gap-4 py-16 md:grid-cols-2">
            {featureCards.map((feature, index) => {
              const Icon = featureIcons[index] ?? ListChecks;
              return (
                <Reveal key={feature.title} duration={0.4} delay={index * 0.05}>
                  <HoverMotion lift={{ y: -2 }} className="h-full">
                    <article className="h-full rounded-card border border-border bg-card p-6 text-card-foreground shadow-card">
                      <span
                        aria-hidden="true"
                        className="inline-flex size-10 items-center justify-center rounded-control bg-accent text-accent-foreground"
                      >
                        <Icon size={20} />
                      </span>
                      <h3 className="mt-4 text-lg font-semibold">{feature.title}</h3>
                      <p className="mt-2 text-sm text-muted-foreground">{feature.description}</p>
                    </article>
                  </HoverMotion>
                </Reveal>
              );
            })}
          </section>

          <Reveal className="pb-16">
            <section
              aria-labelledby="download-heading"
              className="flex flex-col items-start gap-5 rounded-card border border-border bg-card p-8 text-card-foreground shadow-card md:flex-row md:items-center md:justify-between"
            >
              <div className="max-w-xl">
                <h2 id="download-heading" className="text-2xl font-semibold tracking-tight">
                  Desktop app
                </h2>
                <p className="mt-2 text-muted-foreground">
                  Prefer a native window? Download Vantress for Windows. Your data stays on this device unless
                  you choose to sync. macOS installer coming soon.
                </p>
              </div>
              {/* A plain link, not a download attribute: a web server sends the installer as a download
                  by its type, while the desktop program holds no such file and shows this page; with
                  the attribute it would save the page itself under the installer's name. */}
              <a
                href={installerPath}
                className={`inline-flex shrink-0 items-center gap-2 rounded-control bg-primary px-5 py-3 font-medium text-primary-foreground shadow-card transition-opacity hover:opacity-90 ${focusRing}`}
              >
                <Download aria-hidden="true" size={18} />
                Download for Windows · v{installerVersion}
              </a>
            </section>
          </Reveal>
        </main>

        <footer className="flex flex-col items-center justify-between gap-3 border-t border-border py-8 text-sm text-muted-foreground md:flex-row">
          <p>Vantress — plan your week, track your goals, stay in focus.</p>
          <a
            href="/privacy"
            className={`rounded-sm underline-offset-4 hover:text-foreground hover:underline ${focusRing}`}
          >
            Privacy Policy
          </a>
        </footer>
      </div>
    </div>
  );
}
