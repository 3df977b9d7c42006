"""The page as the real program serves it through its app scheme, and its security policy,
checked inside the real web view (WebKitWebDriver drives the program started with
--automation)."""
import os

import gui_support as g

BASE_POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'"

# Fetches a path of the page's origin: [status, content type, policy header, body length].
FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(async (response) => done([response.status,
    response.headers.get('content-type'), response.headers.get('content-security-policy'),
    (await response.text()).length]), (error) => done(['error', String(error)]));
"""

# Adds a script element (inline text or src) and reports whether it ran, or the directive that
# refused it. A refused script fires securitypolicyviolation; a script that ran sets its mark,
# or, for the theme script, the attribute it always sets.
RUN_SCRIPT = """
const [kind, content, mark] = arguments;
const done = arguments[arguments.length - 1];
delete window[mark];
document.documentElement.removeAttribute('data-theme');
const script = document.createElement('script');
const ran = () => window[mark] === true || document.documentElement.hasAttribute('data-theme');
document.addEventListener('securitypolicyviolation',
    (event) => done(ran() ? 'ran' : 'refused:' + event.violatedDirective), {once: true});
script.onload = () => done(ran() ? 'ran' : 'loaded without running');
if (kind === 'inline') script.textContent = content; else script.src = content;
document.head.appendChild(script);
const poll = () => ran() ? done('ran') : setTimeout(poll, 20);
poll();
"""


open_page = g.open_page


def test_page_is_served_from_the_app_scheme_with_its_policy(sandbox):
    with open_page(sandbox) as driver:
        g.check(driver.url() == "app://localhost/index.html", driver.url())
        size = driver.execute("return [innerWidth, innerHeight, !!window.isSecureContext]")
        g.check(size == [1280, 820, True], "page size and context: %r" % (size,))
        status, mime, policy, length = driver.execute_async(FETCH, "/index.html")
        g.check(status == 200 and mime.startswith("text/html"), "%r %r" % (status, mime))
        g.check(policy.startswith(BASE_POLICY + "; script-src 'self' 'sha256-"), policy)
        g.check(policy.count("'sha256-") == 3, policy)
        assets = driver.execute(
            "return [...document.querySelectorAll('script[src], link[rel=stylesheet]')]"
            ".map((node) => new URL(node.src || node.href).pathname)")
        for path in ["/theme-init.js", "/logo.png"] + assets:
            status, mime, policy, length = driver.execute_async(FETCH, path)
            g.check(status == 200 and length > 0 and policy is None, "%s: %r %r" % (path, status, policy))
        for path in ["/", "/nothing.js", "/assets/", "/index.html.map", "/../etc/passwd",
                     "/INDEX.HTML"]:
            status = driver.execute_async(FETCH, path)[0]
            g.check(status == 404, "%s answered %r" % (path, status))
        g.check(driver.execute("return typeof window.__TALVORA_IPC__.invoke") == "function",
                "no bridge")
        g.wait_for_paint(g.visible_windows()[0])
        g.screenshot("shell-page")


def test_policy_admits_only_the_page_own_scripts(sandbox):
    with open_page(sandbox) as driver:
        theme = driver.execute_async(
            "const done = arguments[0]; fetch('/theme-init.js').then((r) => r.text()).then(done)")
        cases = [
            ("inline", "window.__mark = true;", "refused:script-src"),
            # Byte-equal to the theme script: its digest is in the policy, so it may run inline.
            ("inline", theme, "ran"),
            ("inline", theme + "\n", "refused:script-src"),
            ("src", "data:text/javascript,window.__mark=true", "refused:script-src"),
            ("src", "https://example.com/script.js", "refused:script-src"),
            ("src", "/theme-init.js", "ran"),
        ]
        for kind, content, expected in cases:
            outcome = driver.execute_async(RUN_SCRIPT, kind, content, "__mark")
            # WebKit names the directive script-src-elem, which falls back to script-src.
            g.check(outcome.startswith(expected), "%s %r: %s, expected %s" % (kind, content[:40], outcome,
                                                                     expected))
        evaluated = driver.execute(
            "const s = document.createElement('script');"
            "s.textContent = 'try { window.__evaluated = eval(\"1\"); } catch (e) { window.__evaluated = e.name; }';"
            "document.head.appendChild(s); return window.__evaluated;")
        g.check(evaluated is None, "an inline script ran: %r" % (evaluated,))


def test_worker_loads_and_remote_images_do_not(sandbox):
    with open_page(sandbox) as driver:
        worker = driver.execute_async("""
            const done = arguments[0];
            const main = [...document.scripts].find((s) => s.src.includes('/assets/index-'));
            fetch(main.src).then((r) => r.text()).then((text) => {
              const name = text.match(/parser\\.worker-[A-Za-z0-9_-]+\\.js/)[0];
              const worker = new Worker('/assets/' + name, {type: 'module'});
              worker.onmessage = (event) => done(['answered', event.data.id]);
              worker.onerror = (event) => done(['error', String(event.message)]);
              worker.postMessage({id: 7});
            }, (error) => done(['error', String(error)]));""")
        g.check(worker == ["answered", 7], "worker: %r" % (worker,))
        blob_worker = driver.execute_async("""
            const done = arguments[0];
            document.addEventListener('securitypolicyviolation',
                (event) => done('refused:' + event.violatedDirective), {once: true});
            try {
              const url = URL.createObjectURL(new Blob(['postMessage(1)'], {type: 'text/javascript'}));
              const worker = new Worker(url);
              worker.onmessage = () => done('ran');
            } catch (error) { done('refused:' + error.name); }""")
        g.check(blob_worker.startswith("refused:"), "blob worker: " + blob_worker)
        image = driver.execute_async("""
            const done = arguments[0];
            const img = new Image();
            document.addEventListener('securitypolicyviolation',
                (event) => done('refused:' + event.violatedDirective), {once: true});
            img.onload = () => done('loaded');
            img.src = 'https://example.com/picture.png';
            document.body.appendChild(img);""")
        g.check(image.startswith("refused:img-src"), "remote image: " + image)


def test_local_storage_persists_in_the_application_data_folder(sandbox):
    with open_page(sandbox) as driver:
        driver.execute("localStorage.setItem('tv.testMark', 'kept');")
    with open_page(sandbox) as driver:
        kept = driver.execute("return localStorage.getItem('tv.testMark')")
    g.check(kept == "kept", "local storage after a restart: %r" % (kept,))
    storage = os.path.join(sandbox.data, "dev.talvora.app", "webview")
    g.check(any(files for _, _, files in os.walk(storage)), "nothing stored under " + storage)


if __name__ == "__main__":
    g.main(test_page_is_served_from_the_app_scheme_with_its_policy,
           test_policy_admits_only_the_page_own_scripts,
           test_worker_loads_and_remote_images_do_not,
           test_local_storage_persists_in_the_application_data_folder)
