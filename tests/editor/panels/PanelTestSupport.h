#pragma once

#include "editor/panels/PopupList.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace lattiscope::testing {

// The panels' classes carry no meta-object, so children are found by name and checked
// by their C++ type.
template <typename T> T* childNamed(const QObject* parent, const QString& name) {
    return dynamic_cast<T*>(parent->findChild<QObject*>(name));
}

template <typename T> std::vector<T*> childrenNamed(const QObject* parent, const QString& name) {
    std::vector<T*> found;
    for (QObject* child : parent->findChildren<QObject*>(name))
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    return found;
}

// The pop-up open under `anchor`; closed ones may linger until deleted.
inline editor::PopupList* openPopup(const QWidget* anchor) {
    for (auto* popup : childrenNamed<editor::PopupList>(anchor, "popup"))
        if (popup->isVisible()) return popup;
    return nullptr;
}

// Clicks the entry of that label in the pop-up open under `anchor`, as the user would.
inline void choosePopupEntry(QWidget* anchor, const QString& label) {
    auto* popup = openPopup(anchor);
    ASSERT_NE(popup, nullptr) << "no pop-up open";
    QListWidget* list = popup->list();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->text().trimmed() != label || !(item->flags() & Qt::ItemIsEnabled)) continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        return;
    }
    FAIL() << "no entry " << label.toStdString();
}

// The labels of the open pop-up's lines, trimmed, in order.
inline QStringList popupLabels(QWidget* anchor) {
    QStringList labels;
    if (auto* popup = openPopup(anchor))
        for (int i = 0; i < popup->list()->count(); ++i)
            labels << popup->list()->item(i)->text().trimmed();
    return labels;
}

} // namespace lattiscope::testing
