"""A stand-in for a desktop panel on the test's session bus.

It owns org.kde.StatusNotifierWatcher, records the items that register, and talks to an
item the way a panel does: it reads the item's properties, reads its menu over
com.canonical.dbusmenu, calls Activate and sends the menu's events.

Everything runs on the default GLib main context of the test process; `pump` lets the
watcher answer calls while the test waits for something.
"""

import threading
import time

from gi.repository import Gio, GLib

import gui_support as gui

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def pump(seconds=0.0):
    """Runs the main context for about `seconds`, at least one pass."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def pumping(work):
    """Runs `work` (a call that blocks, such as starting a WebDriver session, which starts the
    program) on a thread of its own while the watcher keeps answering on this one, and returns
    its result. A watcher that stopped answering for seconds would make the program give up its
    registration, as it must with a panel that hangs."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the caller below
            outcome["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    while worker.is_alive():
        pump(0.02)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def wait_until(predicate, timeout=30.0, what="condition"):
    """Polls `predicate` while the watcher keeps answering; fails after `timeout` seconds."""
    def probe():
        pump()
        return predicate()
    return gui.wait_for(probe, timeout=timeout, interval=0.05, what=what)


class Item:
    """One registered item, reached at (bus name, object path)."""

    def __init__(self, bus, name, path):
        self.bus = bus
        self.name = name
        self.path = path

    def _call(self, path, iface, method, args, reply_type=None):
        return self.bus.call_sync(self.name, path, iface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def prop(self, name):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (ITEM_IFACE, name)), "(v)")
        return reply.unpack()[0]

    def call(self, method, signature, *args):
        """Calls an item method; `signature` lets a test send deliberately wrong arguments."""
        return self._call(self.path, ITEM_IFACE, method, GLib.Variant(signature, args))

    def call_menu(self, method, signature, *args):
        """Calls a method of the item's menu, with arguments of the test's choosing."""
        return self._call(self.menu_path(), MENU_IFACE, method, GLib.Variant(signature, args))

    def menu_path(self):
        return self.prop("Menu")

    def menu_items(self):
        """The menu's top-level entries as (numeric id, label, enabled)."""
        reply = self._call(self.menu_path(), MENU_IFACE, "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, children) = reply.unpack()
        entries = []
        for child_id, props, _ in children:
            entries.append((child_id, props.get("label", ""), props.get("enabled", True)))
        return entries

    def menu_labels(self):
        return [label for _, label, _ in self.menu_items()]

    def menu_event(self, item_id, event="clicked"):
        self._call(self.menu_path(), MENU_IFACE, "Event",
                   GLib.Variant("(isvu)", (item_id, event, GLib.Variant("i", 0), 0)))

    def click_menu_label(self, label):
        for item_id, text, _ in self.menu_items():
            if text == label:
                self.menu_event(item_id)
                return
        raise AssertionError("no menu item labelled " + label)


def private_connection():
    """A second connection to the session bus, as another process would have."""
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class FakePanel:
    """Owns the watcher name and keeps every registration it receives."""

    def __init__(self, bus=None):
        self.bus = bus or Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.registrations = []  # (sender, service) in arrival order
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self._object_id = self.bus.register_object(
            "/StatusNotifierWatcher", node.interfaces[0], self._on_call, self._on_get, None)
        reply = self.bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", GLib.Variant("(su)", (WATCHER, 4)), GLib.VariantType("(u)"),
            Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != 1:
            raise RuntimeError("cannot own " + WATCHER)

    def close(self):
        """Leaves the bus as a panel that quits or crashes would."""
        self.bus.unregister_object(self._object_id)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", GLib.Variant("(s)", (WATCHER,)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)

    def _on_call(self, bus, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            self.registrations.append((sender, service))
            invocation.return_value(None)
            bus.emit_signal(None, path, iface, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (service,)))
        else:
            invocation.return_value(None)

    def _on_get(self, bus, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.registrations])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def item(self, index=0):
        """The item of the `index`th registration: a service name, or an object path on the
        sender's connection."""
        sender, service = self.registrations[index]
        if service.startswith("/"):
            return Item(self.bus, sender, service)
        return Item(self.bus, service, "/StatusNotifierItem")

    def wait_for_item(self, timeout=30.0):
        wait_until(lambda: self.registrations, timeout, "an item to register")
        return self.item(0)
