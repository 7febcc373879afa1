#include "ui/wizard/task_property_sheet.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/icons.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"
#include "ui/run_history_panel.h"
#include "ui/wizard/page_hosts.h"
#include "ui/wizard/task_pages.h"

namespace keelvault::ui {

CTaskPropertySheet::CTaskPropertySheet(const SheetSetup& setup, const CTask& task, bool edit_mode, QWidget* parent)
    : QDialog(parent),
      task_(task),
      context_{task_,         setup.servers, setup.save_servers, setup.options,   setup.prompter,
               setup.chooser, cache_,        setup.task_names,   setup.edit_index},
      edit_mode_(edit_mode) {
    setObjectName(edit_mode ? QStringLiteral("EditTaskSheet") : QStringLiteral("TaskPropertiesSheet"));
    setWindowTitle(QString::fromStdString(propertySheetTitle(task_, edit_mode)));
    setWindowIcon(uiIcon(QStringLiteral("keelvault")));
    setMinimumSize(680, 540);

    tabs_ = new QTabWidget(this);
    const PageMode mode = edit_mode ? PageMode::Edit : PageMode::View;
    for (TaskPage kind : propertyTabs(task_.task_type)) {
        auto* host = new TabPageHost(createTaskPage(kind, context_, mode));
        hosts_.push_back(host);
        tabs_->addTab(host, host->title());
    }
    // What the task's runs did, after its settings; a tab of its own, not a page.
    if (!edit_mode && !setup.run_history.empty()) {
        history_ = new RunHistoryPanel(setup.options, this);
        history_->load(setup.run_history, task_.log_name);
        auto* tab = new QWidget(this);
        auto* tab_layout = new QVBoxLayout(tab);
        tab_layout->addWidget(history_);
        tabs_->addTab(tab, tr("Run History"));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &CTaskPropertySheet::tabChanged);
    // Every tab in sight: the sheet is as wide as its tab row.
    setMinimumWidth(std::max(680, tabs_->tabBar()->sizeHint().width() + 48));

    // Properties change nothing: one Close, and fields that look read-only.
    auto* buttons =
        new QDialogButtonBox(edit_mode ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help
                                       : QDialogButtonBox::Close | QDialogButtonBox::Help,
                             this);
    if (edit_mode) {
        buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    } else {
        buttons->button(QDialogButtonBox::Close)->setText(tr("Close"));
        buttons->button(QDialogButtonBox::Close)->setDefault(true);
    }
    // In either sheet, what cannot be typed over does not look as if it could.
    markReadOnly(tabs_, !edit_mode);
    buttons->button(QDialogButtonBox::Help)->setText(tr("&Help"));
    // Plain buttons, as every other dialog of the program has.
    for (QAbstractButton* button : buttons->buttons()) button->setIcon(QIcon());
    connect(buttons, &QDialogButtonBox::accepted, this, &CTaskPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        context_.prompter.openUrl(helpTopicUrl(QString::fromStdString(taskTypeHelpTopic(task_.task_type))));
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    if (!edit_mode) {
        auto* note = new QLabel(tr("Read only. To change the task, stop it and choose Tasks \u203a Edit Task."), this);
        note->setObjectName(QStringLiteral("ReadOnlyNote"));
        note->setEnabled(false);
        layout->addWidget(note);
    }
    layout->addWidget(buttons);
}

void markReadOnly(QWidget* root, bool lists_too) {
    // The window's colour behind the text, as a label has: nothing here takes typing.
    const auto calm = [](QWidget* field) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        field->setPalette(palette);
    };
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (edit->isReadOnly()) calm(edit);
    }
    for (QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>()) {
        if (edit->isReadOnly()) calm(edit);
    }
    if (!lists_too) return;
    for (QAbstractItemView* list : root->findChildren<QAbstractItemView*>()) {
        if (list->selectionMode() == QAbstractItemView::NoSelection || !list->isEnabled()) calm(list);
    }
}

PageContent* CTaskPropertySheet::content(int index) const {
    if (index < 0 || index >= tabCount()) return nullptr;
    return &hosts_[static_cast<size_t>(index)]->content();
}

bool CTaskPropertySheet::showTab(int index) {
    tabs_->setCurrentIndex(index);
    return tabs_->currentIndex() == index;
}

void CTaskPropertySheet::tabChanged(int index) {
    if (index == current_ || current_ < 0 || current_ >= tabCount()) {
        current_ = index;
        return;
    }
    // The tab being left checks itself while it is still in view, so its
    // message and focus land where the user sees them.
    const int wanted = index;
    {
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(current_);
    }
    if (!hosts_[static_cast<size_t>(current_)]->leave()) return;
    current_ = wanted;
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentIndex(wanted);
}

void CTaskPropertySheet::accept() {
    if (current_ >= 0 && current_ < tabCount() && !hosts_[static_cast<size_t>(current_)]->leave()) return;
    QDialog::accept();
}

}  // namespace keelvault::ui
