import type { ThemeOption } from "../appearance/appearance";

/** A miniature of a theme's window, drawn from the theme option's own preview colours. */
export function ThemeSwatch({ option, selected }: { option: ThemeOption; selected: boolean }) {
  return (
    <span
      aria-hidden="true"
      className="flex w-full flex-col gap-1.5 rounded-xl p-2.5"
      style={{
        background: option.bg,
        outline: `2.5px solid ${selected ? option.accent : "transparent"}`,
        outlineOffset: 2,
      }}
    >
      <span className="block h-1.5 w-1/2 rounded-full" style={{ background: option.titleBar }} />
      <span className="flex items-center gap-1.5 rounded-md p-1.5" style={{ background: option.surface }}>
        <span
          className="block size-2 shrink-0 rounded-[2px]"
          style={{ border: `1.5px solid ${option.row1.box}` }}
        />
        <span className="block h-1 flex-1 rounded-full" style={{ background: option.row1.bar }} />
        <span className="block h-1.5 w-3.5 shrink-0 rounded-full" style={{ background: option.row1.pill }} />
      </span>
      <span className="flex items-center gap-1.5 rounded-md p-1.5" style={{ background: option.surface }}>
        <span className="block size-2 shrink-0 rounded-[2px]" style={{ background: option.row2.box }} />
        <span className="block h-1 flex-1 rounded-full" style={{ background: option.row2.bar }} />
      </span>
    </span>
  );
}
