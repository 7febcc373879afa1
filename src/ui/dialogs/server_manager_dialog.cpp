/*
 * Lists the saved MySQL servers and edits the caller's vector in place. Each list row i displays
 * servers_[i], and every handler keeps that alignment by changing the vector and the matching row
 * together. Commands live in the Servers menu and are mirrored by push buttons that trigger the
 * same actions. Add, edit and delete call save_ right after changing the vector. The menu actions
 * stay enabled, and rowChosen warns when nothing is selected. The buttons are disabled instead, by
 * updateButtons.
 */
#include "ui/dialogs/server_manager_dialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/editing/server_dialog_rules.h"
#include "ui/dialogs/server_dialog.h"
#include "ui/icons.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"

namespace keelvault::ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ServerManagerDialog::ServerManagerDialog(std::vector<CServerSettings>& servers, std::function<bool()> save,
                                         Prompter& prompter, QWidget* parent)
    : QDialog(parent), servers_(servers), save_(std::move(save)), prompter_(prompter) {
    setObjectName(QStringLiteral("ServerManagerDialog"));
    setWindowTitle(tr("MySQL Servers"));
    setWindowIcon(uiIcon(QStringLiteral("keelvault")));

    auto* bar = new QMenuBar(this);
    QMenu* menu = bar->addMenu(tr("&Servers"));
    add_ = menu->addAction(tr("&Add Server..."), this, &ServerManagerDialog::onAdd);
    edit_ = menu->addAction(tr("&Edit Server..."), this, &ServerManagerDialog::onEdit);
    delete_ = menu->addAction(tr("&Delete Server"), this, &ServerManagerDialog::onDelete);
    view_ = menu->addAction(tr("&View Server..."), this, &ServerManagerDialog::onView);
    menu->addSeparator();
    up_ = menu->addAction(tr("Move &Up"), this, [this] { onMove(true); });
    down_ = menu->addAction(tr("Move Dow&n"), this, [this] { onMove(false); });
    menu->addSeparator();
    close_ = menu->addAction(tr("&Close"), this, &QDialog::accept);
    QMenu* help = bar->addMenu(tr("&Help"));
    help_ = help->addAction(tr("&Help"), this, [this] {
        prompter_.openUrl(helpTopicUrl(QStringLiteral("introduction/servermanager.html")));
    });

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(18, 18));
    list_->setHeaderLabels(
        {tr("Connection Name"), tr("Server"), tr("Port"), tr("Username"), tr("Password"), tr("Comment")});
    // There are six columns in header order. Port (column 2) is right-aligned and Password (column
    // 4) centred, and fill and onAdd repeat these alignments on each item.
    const int widths[] = {170, 170, 60, 120, 80, 220};
    for (int i = 0; i < 6; ++i) list_->setColumnWidth(i, widths[i]);
    list_->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    list_->headerItem()->setTextAlignment(4, Qt::AlignCenter);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { onEdit(); });

    // The commands as buttons too, beside the list.
    auto* column = new QVBoxLayout;
    // Each button takes its action's text and triggers that action, so button and menu run the
    // same handler. The buttons_ pairs let updateButtons find a button from its action.
    for (QAction* action : {add_, edit_, delete_, view_, up_, down_}) {
        auto* b = new QPushButton(action->text(), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        buttons_.emplace_back(action, b);
        column->addWidget(b);
        if (action == view_) column->addSpacing(12);
    }
    column->addStretch();
    auto* close = new QPushButton(tr("&Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, close_, &QAction::trigger);
    buttons_.emplace_back(close_, close);
    column->addWidget(close);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &ServerManagerDialog::updateButtons);

    auto* body = new QHBoxLayout;
    body->addWidget(list_, 1);
    body->addLayout(column);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(bar);
    layout->addLayout(body);
    resize(980, 380);
    fill();
    updateButtons();
}

// This is a linear search over the action–button pairs. It returns null for an action without a
// button, which updateButtons never asks for.
QPushButton* ServerManagerDialog::button(QAction* action) const {
    for (const auto& [a, b] : buttons_) {
        if (a == action) return b;
    }
    return nullptr;
}

// Add and Close are left out, so their buttons are always enabled.
void ServerManagerDialog::updateButtons() {
    // The menu keeps every command (and its "Please choose a server item!");
    // the buttons offer what the selection allows.
    const bool chosen = selectedRow() >= 0;
    for (QAction* action : {edit_, delete_, view_, up_, down_}) button(action)->setEnabled(chosen);
}

// The Password column shows only a mask or "not saved", never the stored password.
QStringList ServerManagerDialog::rowTexts(const CServerSettings& s) {
    return {qs(s.connection_name),
            qs(s.host),
            QString::number(s.port),
            qs(s.user),
            s.save_password ? QStringLiteral("****") : tr("not saved"),
            qs(s.comment)};
}

// Each item is created before setRow is called, because setRow looks up the item at that row
// index.
void ServerManagerDialog::fill() {
    list_->clear();
    for (size_t i = 0; i < servers_.size(); ++i) {
        auto* item = new QTreeWidgetItem(list_);
        item->setIcon(0, uiIcon(QStringLiteral("server")));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(4, Qt::AlignCenter);
        setRow(static_cast<int>(i));
    }
}

void ServerManagerDialog::setRow(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    const QStringList texts = rowTexts(servers_[static_cast<size_t>(row)]);
    for (int column = 0; column < texts.size(); ++column) item->setText(column, texts[column]);
}

// Single selection means at most one item is selected. With none selected the result is -1.
int ServerManagerDialog::selectedRow() const {
    const auto selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

// checkServerItemChosen decides whether the row counts as chosen. On failure its message is shown
// and the command stops.
bool ServerManagerDialog::rowChosen(int row) {
    const auto chosen = checkServerItemChosen(row);
    if (!chosen) prompter_.warn(qs(chosen.failure().message));
    return chosen.ok();
}

// Host and user are cleared explicitly, so the dialog opens with them empty whatever
// CServerSettings defaults to.
void ServerManagerDialog::onAdd() {
    CServerSettings empty;
    empty.host.clear();
    empty.user.clear();
    ServerDialog dialog(ServerDialog::Mode::Add, empty, servers_, prompter_, this);
    if (prompter_.runDialog(dialog) != QDialog::Accepted) return;
    servers_.push_back(dialog.server());
    save_();
    auto* item = new QTreeWidgetItem(list_);
    item->setIcon(0, uiIcon(QStringLiteral("server")));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(4, Qt::AlignCenter);
    // The new item is appended last, matching push_back, so its index is size() - 1, and it
    // becomes the current item.
    setRow(static_cast<int>(servers_.size()) - 1);
    list_->setCurrentItem(item);
}

void ServerManagerDialog::onEdit() {
    const int row = selectedRow();
    if (!rowChosen(row)) return;
    ServerDialog dialog(ServerDialog::Mode::Edit, servers_[static_cast<size_t>(row)], servers_, prompter_, this);
    if (prompter_.runDialog(dialog) != QDialog::Accepted) return;
    servers_[static_cast<size_t>(row)] = dialog.server();
    save_();
    setRow(row);
}

void ServerManagerDialog::onDelete() {
    const int row = selectedRow();
    if (!rowChosen(row)) return;
    if (!prompter_.confirm(tr("Are you sure you wish to DELETE the server information now?"))) return;
    // The vector entry and the list item are removed at the same index, keeping the remaining rows
    // aligned. takeTopLevelItem hands ownership to the caller, hence the delete.
    servers_.erase(servers_.begin() + row);
    save_();
    delete list_->takeTopLevelItem(row);
}

void ServerManagerDialog::onView() {
    const int row = selectedRow();
    if (!rowChosen(row)) return;
    ServerDialog dialog(ServerDialog::Mode::View, servers_[static_cast<size_t>(row)], servers_, prompter_, this);
    prompter_.runDialog(dialog);
}

// Moving the top row up or the bottom row down does nothing. Otherwise, for example, row 2 moving
// up swaps entries 2 and 1, rewrites both rows, and moves the selection to row 1.
void ServerManagerDialog::onMove(bool up) {
    const int row = selectedRow();
    if (!rowChosen(row)) return;
    const int other = up ? row - 1 : row + 1;
    if (other < 0 || other >= static_cast<int>(servers_.size())) return;
    std::swap(servers_[static_cast<size_t>(row)], servers_[static_cast<size_t>(other)]);
    setRow(row);
    setRow(other);
    list_->setCurrentItem(list_->topLevelItem(other));
}

}  // namespace keelvault::ui
