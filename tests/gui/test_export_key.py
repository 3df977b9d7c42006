"""The key e in the real program: it opens the system's folder dialog for the selected session's
export, and the dialog then looks exactly as when the button "Export this session" opened it,
with its folders listed and nothing typed into it. The key is typed through the X server, as a
user types it; WebKitWebDriver drives the rest."""
import os
import subprocess

import gui_support as g

DIALOG = "Choose an export folder"

# Waits until the scan has listed the fixture's sessions.
LISTED = """
const done = arguments[arguments.length - 1];
const poll = () => {
  if (document.querySelectorAll('.session-list .session-item').length > 0) done(true);
  else setTimeout(poll, 50);
};
poll();
"""

EXPORT_IDLE = """
const button = [...document.querySelectorAll('.toolbar button')]
    .find((element) => element.textContent === 'Export this session');
return button !== undefined && !button.disabled;
"""


def fixed_look(sandbox):
    """No blinking text cursor, so two pictures of the same dialog are the same pixels."""
    folder = os.path.join(sandbox.config, "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as out:
        out.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")


def picture(window):
    shot = subprocess.run(["import", "-window", str(window), "rgb:-"], capture_output=True,
                          timeout=30)
    return shot.stdout if shot.returncode == 0 else b""


def settled_picture(window):
    """The window's picture once it stops changing: the dialog lists a folder's contents a
    moment after it is shown."""
    pictures = [picture(window)]

    def settled():
        pictures.append(picture(window))
        return pictures[-1] and pictures[-1] == pictures[-2] and pictures[-1]
    return g.wait_for(settled, timeout=20, interval=0.3, what="the dialog to settle")


def open_dialog(start):
    start()
    (dialog,) = g.wait_for(lambda: g.visible_windows(DIALOG), what="the folder dialog")
    return dialog


def cancel(driver, dialog):
    g.answer_dialog(dialog, DIALOG, "Escape")
    g.wait_for(lambda: driver.execute(EXPORT_IDLE), what="the export to end")


def test_e_opens_the_dialog_with_nothing_typed_into_it(sandbox):
    g.write_fixture_home(sandbox)
    for name in ("alpha", "beta"):
        os.makedirs(os.path.join(sandbox.home, name))
    fixed_look(sandbox)
    with g.open_page(sandbox) as driver:
        driver.execute_async(LISTED)
        # Selects a session and leaves the focus on its row, outside any text field.
        driver.click(".session-list .session-item")
        window = [w for w in g.visible_windows() if g.map_state(w) == "IsViewable"][0]
        g.wait_for_paint(window)

        dialog = open_dialog(lambda: driver.execute(
            "[...document.querySelectorAll('.toolbar button')]"
            ".find((element) => element.textContent === 'Export this session').click();"))
        by_button = settled_picture(dialog)
        cancel(driver, dialog)

        g.run("xdotool", "windowfocus", "--sync", str(window))
        dialog = open_dialog(lambda: g.run("xdotool", "key", "e"))
        by_key = settled_picture(dialog)
        g.screenshot("export-dialog-after-e")
        g.check(by_key == by_button,
                "the dialog opened by e differs from the one the button opened (see "
                "export-dialog-after-e.png): the key reached it")
        cancel(driver, dialog)

if __name__ == "__main__":
    g.main(test_e_opens_the_dialog_with_nothing_typed_into_it)
