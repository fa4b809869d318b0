/*
 * Registers a factory with the toolkit's accessibility layer that builds interfaces for the
 * program's drop-down lists and edit boxes, then installs the long-text editor's accessibility. A
 * drop-down list gets the combo-box role, its current item as value, and an extra action that
 * opens the list.
 */
#include "widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "editor/longtextedit.h"
#include "widgets/dropdownlist.h"
#include "widgets/editbox.h"
#include "widgets/editbox_accessible.h"

namespace marlowen {

namespace {

class DropDownListAccessible : public QAccessibleWidget {
 public:
  explicit DropDownListAccessible(DropDownList* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text type) const override {
    const auto* box = static_cast<const DropDownList*>(widget());
    // An empty accessible name falls back to the shown item, so an unlabelled list is still
    // announced by its selection.
    if (type == QAccessible::Name)
      return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
    if (type == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(type);
  }

  QStringList actionNames() const override {
    // The show-menu action comes ahead of the inherited actions.
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == showMenuAction()) {
      static_cast<DropDownList*>(widget())->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* programInterfaces(const QString& /*className*/, QObject* object) {
  if (auto* box = qobject_cast<DropDownList*>(object)) return new DropDownListAccessible(box);
  if (auto* box = qobject_cast<EditBox*>(object)) return editBoxAccessible(box);
  // Null lets the toolkit use its own interface for every other class.
  return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
  QAccessible::installFactory(programInterfaces);
  installLongTextEditAccessibility();
}

}  // namespace marlowen
