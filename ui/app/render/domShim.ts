// Test support for happy-dom, which DOMPurify cannot run on as it is:
// - its Node.prototype getters of `nodeName` and `nodeType` return placeholders (each node
//   class has its own getter), and DOMPurify reads both through Node.prototype so that a
//   clobbered property cannot fool it: every element would look unknown and be removed;
// - its NodeIterator is a tree walker, which loses its place when the node it stands on is
//   removed, so everything after the first removed node would be left unsanitised.
// This makes both behave like a browser's. Import it before anything that imports
// DOMPurify; outside a DOM environment it does nothing.
const dom = globalThis as { Node?: { prototype: object }; document?: object };

function dispatchToDerivedGetter(base: object, name: string): void {
  const own = Object.getOwnPropertyDescriptor(base, name);
  if (!own?.get) return;
  const fallback = own.get;
  Object.defineProperty(base, name, {
    configurable: true,
    enumerable: own.enumerable ?? false,
    get(this: object) {
      for (let proto = Object.getPrototypeOf(this); proto && proto !== base; proto = Object.getPrototypeOf(proto)) {
        const derived = Object.getOwnPropertyDescriptor(proto, name);
        if (derived?.get) return derived.get.call(this);
      }
      return fallback.call(this);
    },
  });
}

/** The next node after `node` in document order, inside `root`. */
function following(node: Node, root: Node): Node | null {
  if (node.firstChild) return node.firstChild;
  for (let at: Node | null = node; at && at !== root; at = at.parentNode) {
    if (at.nextSibling) return at.nextSibling;
  }
  return null;
}

/** The node just before `node` in document order, or null for the root. */
function preceding(node: Node, root: Node): Node | null {
  if (node === root) return null;
  let before = node.previousSibling;
  if (!before) return node.parentNode;
  while (before.lastChild) before = before.lastChild;
  return before;
}

// A forward-only iterator with the browser's behaviour on removal: when the node it stands
// on leaves the tree, it carries on from the node that preceded it.
function createNodeIterator(root: Node, whatToShow = 0xffffffff) {
  let reference: Node | null = null;
  let before: Node | null = null;
  const shows = (node: Node) => (whatToShow & (1 << (node.nodeType - 1))) !== 0;
  return {
    root,
    whatToShow,
    filter: null,
    nextNode(): Node | null {
      let node: Node | null;
      if (reference === null) node = root;
      else if (root.contains(reference)) node = following(reference, root);
      else node = before === null ? null : following(before, root);
      while (node && !shows(node)) node = following(node, root);
      if (node) {
        before = preceding(node, root);
        reference = node;
      }
      return node;
    },
  };
}

/** The prototype that defines `name` for `object`. */
function definingPrototype(object: object, name: string): object | null {
  for (let proto = Object.getPrototypeOf(object); proto; proto = Object.getPrototypeOf(proto)) {
    if (Object.prototype.hasOwnProperty.call(proto, name)) return proto;
  }
  return null;
}

if (dom.Node && dom.document) {
  for (const name of ["nodeName", "nodeType"]) dispatchToDerivedGetter(dom.Node.prototype, name);
  const owner = definingPrototype(dom.document, "createNodeIterator");
  if (owner) {
    Object.defineProperty(owner, "createNodeIterator", {
      configurable: true,
      writable: true,
      value: (root: Node, whatToShow?: number) => createNodeIterator(root, whatToShow),
    });
  }
}

export {};
