// Which agents get a filter chip.

/**
 * Before any scan has listed sources every agent gets a chip; afterwards only the detected
 * ones do, with the chosen agent kept in front when its sources have vanished so the user
 * can still see (and leave) the active filter.
 */
export function visibleAgentChips(
  detected: ReadonlySet<string> | null,
  filter: string,
  allIds: readonly string[],
): string[] {
  if (!detected) return [...allIds];
  const shown = allIds.filter((id) => detected.has(id));
  if (filter !== "all" && allIds.includes(filter) && !detected.has(filter)) shown.unshift(filter);
  return shown;
}
