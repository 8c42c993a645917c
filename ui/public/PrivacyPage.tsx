import type { ReactNode } from "react";
import { BrandMark } from "./BrandMark";

const focusRing =
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2";
const linkClass = `rounded-sm font-medium text-foreground underline underline-offset-4 ${focusRing}`;

export const privacyContactAddress = "privacy@vantressapp.com";

type PolicySectionProps = {
  id: string;
  title: string;
  children: ReactNode;
};

function PolicySection({ id, title, children }: PolicySectionProps) {
  return (
    <section aria-labelledby={id} className="mt-10">
      <h2 id={id} className="text-xl font-semibold tracking-tight">
        {title}
      </h2>
      <div className="mt-3 space-y-3 leading-relaxed text-muted-foreground">{children}</div>
    </section>
  );
}

/** The privacy policy: what the planner keeps, where, and who else is involved. */
export function PrivacyPage() {
  const contact = (
    <a className={linkClass} href={`mailto:${privacyContactAddress}`}>
      {privacyContactAddress}
    </a>
  );
  return (
    <div className="min-h-screen bg-background text-foreground">
      <div className="mx-auto max-w-3xl px-6">
        <header className="flex items-center justify-between py-6">
          <a href="/" aria-label="Vantress home" className={`rounded-control ${focusRing}`}>
            <BrandMark />
          </a>
          <a
            href="/app"
            className={`rounded-control border border-border bg-card px-4 py-2 text-sm font-medium transition-colors hover:bg-secondary ${focusRing}`}
          >
            Open app
          </a>
        </header>

        <main className="py-10">
          <h1 className="text-4xl font-semibold tracking-tight">Privacy Policy</h1>
          <p className="mt-2 text-sm text-muted-foreground">Last updated: 5 July 2026</p>
          <p className="mt-6 leading-relaxed">
            Vantress is a local-first planner. Everything you put into it is kept on your own device, and it
            leaves that device only if you choose to sign in and turn on sync. This page explains what that
            means in practice.
          </p>

          <PolicySection id="who-we-are" title="Who we are">
            <p>
              Vantress is made and published by the small independent team behind vantressapp.com. You can
              reach us about anything on this page at {contact}.
            </p>
          </PolicySection>

          <PolicySection id="what-data" title="What data we handle">
            <p>
              <strong className="text-foreground">Your planner content</strong> — tasks, weekly plans,
              objectives, thoughts and settings. Unless you turn on sync, this lives only in your browser's
              (or the desktop app's) local storage on your device. We never see it.
            </p>
            <p>
              <strong className="text-foreground">Account details</strong> — if you sign in, the e-mail
              address of your account. If you use Google sign-in, the basic profile details Google shares
              (such as your name and e-mail address), which we use only to sign you in.
            </p>
            <p>
              <strong className="text-foreground">Synced content</strong> — with sync on, your planner content
              is stored in our sync service's database under your account, so your devices can share it.
            </p>
          </PolicySection>

          <PolicySection id="how-we-use" title="How we use your data">
            <p>
              Only to run the app: to sign you in and to keep your devices in step. We do not show
              advertising, we do not sell your data, and we do not share it with anyone beyond the
              infrastructure providers listed below.
            </p>
          </PolicySection>

          <PolicySection id="providers" title="Service providers">
            <ul className="list-disc space-y-2 pl-5">
              <li>Our website's hosting provider, which serves these pages.</li>
              <li>Supabase, our sync service, which handles sign-in and stores synced content.</li>
              <li>Google, only when you choose "Continue with Google" to sign in.</li>
            </ul>
          </PolicySection>

          <PolicySection id="retention" title="Data retention and deletion">
            <p>
              Content on your device stays there until you clear it with "Reset all data" in Settings or by
              signing out. Synced content stays with your account until you ask us to delete it: write to{" "}
              {contact} and we will delete your account and everything stored under it.
            </p>
          </PolicySection>

          <PolicySection id="security" title="Security">
            <p>
              All connections to our services are encrypted. Synced content can be read and written only by
              the account that is signed in — no other account can reach it.
            </p>
          </PolicySection>

          <PolicySection id="children" title="Children">
            <p>Vantress is not directed at children under 13, and we do not knowingly collect their data.</p>
          </PolicySection>

          <PolicySection id="changes" title="Changes to this policy">
            <p>
              If we change how we handle your data, we will update this page and the date at the top of it.
              Material changes will be announced before they take effect.
            </p>
          </PolicySection>

          <PolicySection id="contact" title="Contact">
            <p>Questions, requests or concerns about your privacy: {contact}.</p>
          </PolicySection>

          <p className="mt-14">
            <a href="/" className={linkClass}>
              ← Back to Vantress
            </a>
          </p>
        </main>
      </div>
    </div>
  );
}
