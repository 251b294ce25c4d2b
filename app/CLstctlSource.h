#pragma once

#include <QTreeWidget>

#include <memory>
#include <vector>

class CBaseAudio;
class tvModuleManager;

// The report-style list of source files: name, sample rate, bit rate, length and size.
// Right clicks and double clicks are reported to the parent window as private events.
class CLstctlSource : public QTreeWidget {
    Q_OBJECT
public:
    explicit CLstctlSource(QWidget* parent = nullptr);
    ~CLstctlSource() override;

    bool SetupList();
    // Appends the entry as the last row, reading its details through the module manager;
    // the list owns the entry from now on. Returns its row.
    int AddEntry(CBaseAudio* entry);
    int GetSelectedRow() const;
    CBaseAudio* FindEntry(int row) const;
    CBaseAudio* GetSelectedEntry() const;
    bool RemoveEntry(int row);
    void RemoveAll();
    int GetRowCount() const { return topLevelItemCount(); }

    void setModuleManager(tvModuleManager* manager) { moduleManager = manager; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void updateSelectedRow();

    int selectedRow = -1;
    std::vector<std::unique_ptr<CBaseAudio>> entries;
    tvModuleManager* moduleManager = nullptr;
};
