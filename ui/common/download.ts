// Saving text as a file the user downloads. In a browser this is an ordinary download; in the
// desktop window the shell takes the download and asks where to save it.

/** A file name for a copy of the planner's data taken on `date`: "vantress-<label>-YYYY-MM-DD.json". */
export function dataFileName(label: string, date: Date): string {
  const pad = (value: number) => String(value).padStart(2, "0");
  const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return `vantress-${label}-${day}.json`;
}

/** Offers `text` as a download named `fileName`. */
export function downloadTextFile(fileName: string, text: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
