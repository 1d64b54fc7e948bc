#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

namespace lattiscope::editor {

// One widget per key in a layout of its own, in the order of the keys. Rows whose key
// stays are kept, so a field being typed in survives a refresh; rows whose key is gone
// are removed later, as their own button may be what removed them.
template <typename Key, typename Row> class RowList {
public:
    explicit RowList(QVBoxLayout* layout) : layout_(layout) {}

    void sync(const std::vector<Key>& keys, const std::function<Row*(const Key&)>& create,
              const std::function<void(Row&, const Key&)>& refresh) {
        // A row's refresh may change the model and ask again; this pass finishes the job.
        if (syncing_) return;
        syncing_ = true;
        std::map<Key, QPointer<Row>> kept;
        for (size_t i = 0; i < keys.size(); ++i) {
            auto it = rows_.find(keys[i]);
            Row* row = it != rows_.end() && it->second ? it->second.data() : create(keys[i]);
            if (it != rows_.end()) rows_.erase(it);
            if (layout_->indexOf(row) != int(i)) {
                layout_->removeWidget(row);
                layout_->insertWidget(int(i), row);
            }
            kept[keys[i]] = row;
            refresh(*row, keys[i]);
        }
        for (auto& [key, row] : rows_)
            if (row) {
                layout_->removeWidget(row);
                row->hide();
                row->deleteLater();
            }
        rows_ = std::move(kept);
        syncing_ = false;
    }

    QVBoxLayout* layout() const { return layout_; }

private:
    QVBoxLayout* layout_;
    std::map<Key, QPointer<Row>> rows_;
    bool syncing_ = false;
};

} // namespace lattiscope::editor
