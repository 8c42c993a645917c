import { describe, expect, it } from "vitest";
import { nextLeavingRows, withLeavingRows, type LeavingRow } from "./leavingRows";

const key = (item: string) => item;
const rows = (...entries: [string, number][]): LeavingRow<string>[] =>
  entries.map(([item, index]) => ({ key: item, item, index }));

describe("rows leaving a long list", () => {
  it.each([
    ["one row completed out of the list", [], "abcd", "abd", rows(["c", 2])],
    ["the first and the last", [], "abcd", "bc", rows(["a", 0], ["d", 3])],
    ["a row added and one gone", [], "abc", "xac", rows(["b", 1])],
    ["nothing gone", [], "abc", "cba", []],
    ["a row still fading stays", rows(["x", 0]), "abc", "ac", rows(["x", 0], ["b", 1])],
    ["a row that came back stops fading", rows(["x", 0]), "abc", "xabc", []],
    ["too many at once (a search): none fades, not even those fading", rows(["x", 0]), "abcdef", "f", []],
    ["three at once still fade", [], "abcdef", "aef", rows(["b", 1], ["c", 2], ["d", 3])],
  ])("%s", (_, leaving, before, after, expected) => {
    expect(nextLeavingRows(leaving, [...before], [...after], key)).toEqual(expected);
  });

  it("puts leaving rows back where they were, so that nothing below moves while they fade", () => {
    expect(withLeavingRows([..."bd"], rows(["a", 0], ["c", 2], ["e", 4]))).toEqual([..."abcde"]);
    // A place past the end of a list that has since shrunk is its end.
    expect(withLeavingRows([..."a"], rows(["z", 7]))).toEqual(["a", "z"]);
    const items = [..."ab"];
    expect(withLeavingRows(items, [])).toBe(items);
  });
});
