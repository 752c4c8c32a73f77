// Layouts and widgets as elements: boxes as CSS flex, forms as a grid, labels, push buttons
// and single-line edits.

// A caption's text with the character after "&" underlined as its access key ("&&" is "&").
export function captionNodes(caption) {
  const nodes = [];
  let key = null;
  let text = '';
  for (let i = 0; i < caption.length; ++i) {
    if (caption[i] === '&' && i + 1 < caption.length) {
      ++i;
      if (caption[i] !== '&' && key === null) {
        if (text) nodes.push(document.createTextNode(text));
        text = '';
        const span = document.createElement('span');
        span.className = 'access';
        span.textContent = caption[i];
        nodes.push(span);
        key = caption[i].toLowerCase();
        continue;
      }
    }
    text += caption[i];
  }
  if (text) nodes.push(document.createTextNode(text));
  return { nodes, key };
}

export function plainCaption(caption) {
  return caption.replace(/&(.)/g, '$1');
}

// Makes the element of a layout or widget: sets object.el, and object.body for a layout.
export function makeWidget(ui, object) {
  const { type, args, text } = object.data;
  let el;
  switch (type) {
    case 'VLayout':
      el = document.createElement('div');
      el.className = 'vbox';
      object.body = el;
      break;
    case 'HLayout':
      el = document.createElement('div');
      el.className = args[0] === true ? 'hbox homogeneous' : 'hbox';
      object.body = el;
      break;
    case 'EditLayout':
      el = document.createElement('div');
      el.className = 'form';
      object.body = el;
      break;
    case 'Label':
      el = document.createElement('span');
      el.className = 'label';
      el.textContent = text;
      break;
    case 'Button':
      el = document.createElement('button');
      el.type = 'button';
      el.className = 'push';
      el.append(...captionNodes(text).nodes);
      el.addEventListener('click', (event) => {
        event.stopPropagation();
        ui.send({ kind: 'click', tid: object.tid });
      });
      break;
    case 'Edit': {
      el = document.createElement('input');
      el.type = 'text';
      el.className = 'edit';
      el.id = `edit-${object.tid}`;
      if (typeof args[0] === 'string') el.name = args[0];
      el.value = object.data.editText ?? '';
      const width = Number(args[2]);
      if (Number.isFinite(width) && width > 0) el.style.width = `calc(${Math.min(width, 200)}ch + 10px)`;
      el.addEventListener('input', () => ui.type(object.tid, el.value));
      el.addEventListener('click', (event) => event.stopPropagation());
      break;
    }
    default:
      el = document.createElement('div');
      el.textContent = text;
  }
  object.el = el;
}

// Places `child` in the layout `container` with the arguments of its "Add".
export function addToLayout(container, child, second) {
  const el = child.el;
  if (container.data.type === 'EditLayout') {
    if (typeof second === 'string') {
      const label = document.createElement('label');
      label.className = 'form-label';
      label.textContent = second;
      if (child.el.id) label.htmlFor = child.el.id;
      el.classList.add('form-field');
      container.body.append(label, el);
      child.rowLabel = label;
    } else {
      el.classList.add('form-row');
      container.body.append(el);
    }
    return;
  }
  if (second === true) el.classList.add('expand');
  container.body.append(el);
}
