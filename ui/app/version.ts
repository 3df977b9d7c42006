/** The program's version, as the desktop build and its updater know it. */
export const APP_VERSION = "0.2.5";
