"""write_export in the real program writes only into a folder that the user chose in the
program's own folder dialog in this run. WebKitWebDriver calls the bridge as the page does, and
the chooser is answered from the keyboard, as the user would."""
import os

import gui_support as g

REFUSED = "refusing to export into a folder not chosen in the folder dialog: "


def export(driver, folder, name="s.md", content="# Session\n"):
    return driver.invoke("write_export", {"dir": folder, "filename": name, "content": content})


def test_export_goes_only_into_a_folder_chosen_in_the_dialog(sandbox):
    chosen = os.path.join(sandbox.home, "exports")
    autostart = os.path.join(sandbox.config, "autostart")
    os.makedirs(os.path.join(chosen, "below"))
    with g.open_page(sandbox) as driver:
        # Before any choice, the page names folders in vain; nothing is made there.
        for folder in (autostart, chosen, sandbox.home):
            g.check(export(driver, folder, "evil.desktop") == {"error": REFUSED + folder},
                    "an export into %s was not refused" % folder)
        g.check(not os.path.exists(autostart), "the refused export made its folder")

        # A cancelled chooser permits nothing.
        g.check(driver.choose_folder(chosen, "Escape") == {"ok": None}, "Escape")
        g.check(export(driver, chosen) == {"error": REFUSED + chosen}, "exported after Escape")

        g.check(driver.choose_folder(chosen, "Return") == {"ok": chosen}, "Return")
        answer = export(driver, chosen)
        g.check(answer == {"ok": os.path.join(chosen, "s.md")}, repr(answer))
        with open(os.path.join(chosen, "s.md")) as written:
            g.check(written.read() == "# Session\n", "the export's text")

        # Only directly into the chosen folder: not below it, and nowhere else still.
        below = os.path.join(chosen, "below")
        g.check(export(driver, below) == {"error": REFUSED + below}, "exported below the folder")
        g.check(export(driver, autostart, "evil.desktop") == {"error": REFUSED + autostart},
                "exported elsewhere after a choice")
        g.check(os.listdir(below) == [] and not os.path.exists(autostart), "a refused export wrote")


if __name__ == "__main__":
    g.main(test_export_goes_only_into_a_folder_chosen_in_the_dialog)
