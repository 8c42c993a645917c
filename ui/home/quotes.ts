// The quotation Home shows under its header: one fixed list, one entry per day picked by position.
import { nowMs } from "../../core/clock";

export type DailyQuote = {
  /** The quotation itself, without quotation marks. */
  body: string;
  /** A person's name or a source such as a proverb. */
  author: string;
};

// The order matters: the quote of a day is picked by its position in this list.
export const dailyQuotes: readonly DailyQuote[] = [
  { body: "Small steps taken daily outrun great leaps taken rarely.", author: "Proverb" },
  { body: "Begin where you stand. The path shows itself to the walker.", author: "Mountain saying" },
  { body: "A habit is a promise you keep without being asked.", author: "Workshop saying" },
  { body: "The field is ploughed one furrow at a time.", author: "Farmer's proverb" },
  { body: "Do the hard part first and the day grows lighter.", author: "Carpenter's rule" },
  { body: "Rest if you must, but do not unpick the knot you have tied.", author: "Weaver's saying" },
  { body: "Finished is a better friend than flawless.", author: "Printer's maxim" },
  { body: "Water wears the stone not by force but by returning.", author: "River proverb" },
  { body: "Plan the week on Sunday and the week will carry you.", author: "Almanac note" },
  { body: "What you repeat, you become. Choose your repetitions with care.", author: "Teacher's saying" },
  { body: "The oar that keeps moving finds the shore.", author: "Sailor's saying" },
  { body: "A tidy bench is half the job done.", author: "Joiner's proverb" },
  { body: "Courage is often just the next small task, done anyway.", author: "Anonymous" },
  { body: "Measure twice in the morning; cut once all afternoon.", author: "Tailor's rule" },
  { body: "The seed does not argue with the season. It simply grows.", author: "Gardener's saying" },
  { body: "Write it down, and the mind is free to think again.", author: "Clerk's advice" },
  { body: "Progress is quiet. Keep listening for it.", author: "Proverb" },
  { body: "One honest hour of focus is worth a day of busy hands.", author: "Scholar's maxim" },
  { body: "The well is dug before the thirst arrives.", author: "Desert proverb" },
  { body: "Start before you feel ready; readiness arrives on the way.", author: "Anonymous" },
  { body: "Every wall was once a single brick laid straight.", author: "Mason's saying" },
  { body: "Keep the fire small and fed, and it will last the night.", author: "Camp saying" },
  { body: "Slow work done every day leaves fast work behind.", author: "Potter's proverb" },
  { body: "A clear list makes a calm mind.", author: "Office maxim" },
  { body: "Do not wait for the wind. Learn to row.", author: "Fisher's proverb" },
  { body: "The best time to mend the roof is while the sun shines.", author: "Village saying" },
  { body: "Consistency is talent that turned up on time.", author: "Coach's saying" },
  { body: "Sharpen the axe, then fell the tree.", author: "Woodcutter's rule" },
  { body: "Say no to many things so you can say yes to the few that matter.", author: "Anonymous" },
  { body: "The mountain is climbed by people who keep putting one foot down.", author: "Guide's saying" },
  { body: "Mistakes are the tuition of skill. Pay them gladly.", author: "Apprentice's proverb" },
  { body: "A day well planned is a day half won.", author: "Proverb" },
  { body: "Tend the roots and the branches tend themselves.", author: "Orchard saying" },
  { body: "Perfect plans wait. Good plans start.", author: "Builder's maxim" },
  { body: "Every morning is a fresh page. Write one good line.", author: "Journal keeper's saying" },
  { body: "Steady hands finish what eager hands begin.", author: "Smith's proverb" },
  { body: "Guard your first hour and it will guard your day.", author: "Monastery rule" },
  { body: "The river reaches the sea because it never stops to doubt.", author: "River proverb" },
  { body: "Do a little more than yesterday, and let that be enough.", author: "Runner's maxim" },
  { body: "Habits are the rails; goals are only the destination.", author: "Station master's saying" },
  { body: "Clear the small stones and the cart rolls on.", author: "Carter's proverb" },
  { body: "Patience is not waiting. It is working while you wait.", author: "Anonymous" },
  { body: "Look back each week, so next week you can look ahead.", author: "Almanac note" },
  { body: "The lamp that burns low burns long.", author: "Lighthouse keeper's saying" },
  { body: "Strength grows in the doing, not in the thinking about it.", author: "Proverb" },
  { body: "Close the day kindly; tomorrow you will open it again.", author: "Evening saying" },
];

const DAY_MS = 86_400_000;

/**
 * The quotation for the current moment. The day number counts whole 24-hour periods of real
 * elapsed time since local midnight of day 0 of January (31 December of the previous year), so
 * in summer time the number, and the quote, changes at 01:00 local time.
 */
export function quoteOfTheDay(): DailyQuote {
  const current = nowMs();
  const start = new Date(2000, 0, 0, 0, 0, 0, 0);
  start.setFullYear(new Date(current).getFullYear(), 0, 0);
  const day = Math.floor((current - start.getTime()) / DAY_MS);
  const position = ((day % dailyQuotes.length) + dailyQuotes.length) % dailyQuotes.length;
  return dailyQuotes[position];
}
