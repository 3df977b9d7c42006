/**
 * The project name of a working folder: its last path piece, POSIX or Windows. Empty for
 * an empty folder or one made only of separators; callers show "Unknown project" then.
 */
export function projectName(folder: string | undefined | null): string {
  if (!folder) return "";
  const pieces = folder.split(/[\\/]+/).filter((piece) => piece.length > 0);
  return pieces[pieces.length - 1] ?? "";
}

export const UNKNOWN_PROJECT = "Unknown project";
