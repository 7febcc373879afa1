/*
 * Builds a group box that edits or only shows one server's connection settings. In view mode it
 * has read-only lines and a protocols text. In edit mode a combo lists context_.servers, New adds
 * a server through a dialog, and Test connection validates the fields before testing. Code that
 * runs in both modes reaches the port through portField and tests compression_, ssl_, test_ and
 * database_view_ before using them. texts collects the fields, and validated turns them into
 * settings or warns and focuses the field that failed.
 */
#include "ui/wizard/server_block.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/editing/view_texts.h"
#include "ui/dialogs/server_dialog.h"
#include "ui/icons.h"
#include "ui/prompter.h"
#include "ui/wizard/number_spin.h"
#include "ui/wizard/server_requests.h"

namespace keelvault::ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
std::string ss(const QString& text) {
    return text.toStdString();
}

// Used only in view mode, where no field takes typing.
QLineEdit* readOnlyLine(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

}  // namespace

ServerBlock::ServerBlock(PageContext& context, const QString& caption, bool view, bool show_database, QWidget* parent)
    : QGroupBox(caption, parent), context_(context), view_(view) {
    auto* form = new QFormLayout(this);
    // View mode builds only the read-only fields and returns, so no signals are connected and no
    // connection list exists.
    if (view_) {
        host_ = readOnlyLine(this);
        port_view_ = readOnlyLine(this);
        user_ = readOnlyLine(this);
        password_ = readOnlyLine(this);
        password_->setEchoMode(QLineEdit::Password);
        form->addRow(tr("Host name or IP address:"), host_);
        form->addRow(tr("MySQL Server Port:"), port_view_);
        form->addRow(tr("Username:"), user_);
        form->addRow(tr("Password:"), password_);
        if (show_database) {
            database_view_ = readOnlyLine(this);
            form->addRow(tr("Database:"), database_view_);
        }
        protocols_ = new QPlainTextEdit(this);
        protocols_->setReadOnly(true);
        protocols_->setFixedHeight(52);
        form->addRow(tr("Protocols:"), protocols_);
        return;
    }

    connections_ = new QComboBox(this);
    connections_->setMinimumWidth(200);
    new_ = new QPushButton(tr("New"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(connections_, 1);
    row->addWidget(new_);
    form->addRow(tr("Connections:"), row);
    host_ = new QLineEdit(this);
    // The spin accepts ports from 1 to 65535.
    port_ = new NumberSpin(1, 65535, 5, this);
    user_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Host name or IP address:"), host_);
    form->addRow(tr("MySQL Server Port:"), port_);
    form->addRow(tr("Username:"), user_);
    form->addRow(tr("Password:"), password_);
    compression_ = new QCheckBox(tr("Use compression protocol"), this);
    ssl_ = new QCheckBox(tr("Use SSL protocol"), this);
    test_ = new QPushButton(tr("Test connection"), this);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(compression_);
    boxes->addWidget(ssl_);
    boxes->addStretch();
    boxes->addWidget(test_);
    form->addRow(QString(), boxes);

    // activated is sent only on a user's choice, so setting the combo's index in code never runs
    // chooseConnection.
    fillConnections();
    connect(connections_, &QComboBox::activated, this, &ServerBlock::chooseConnection);
    connect(new_, &QPushButton::clicked, this, &ServerBlock::addNewServer);
    connect(test_, &QPushButton::clicked, this, &ServerBlock::testConnection);
}

QLineEdit* ServerBlock::portField() const {
    // In edit mode this is the spin's own line edit, in view mode the read-only line, so callers
    // handle both modes through one QLineEdit.
    return port_ ? port_->edit() : port_view_;
}

void ServerBlock::fillConnections() {
    connections_->clear();
    for (const CServerSettings& server : context_.servers) {
        connections_->addItem(uiIcon(QStringLiteral("server")), qs(server.connection_name));
    }
    // Index -1 means no connection appears chosen until the user picks one.
    connections_->setCurrentIndex(-1);
}

void ServerBlock::showServer(const CServerSettings& server) {
    const ServerBlockTexts texts = serverBlockTexts(server);
    // The name is kept apart from the fields so texts can hand it back, since no editable field
    // shows it.
    connection_name_ = server.connection_name;
    host_->setText(qs(texts.host));
    portField()->setText(qs(texts.port));
    user_->setText(qs(texts.user));
    password_->setText(qs(texts.password));
    if (view_) {
        if (database_view_) database_view_->setText(qs(server.database));
        protocols_->setPlainText(qs(protocolsViewText(server)));
        return;
    }
    compression_->setChecked(texts.use_compression);
    ssl_->setChecked(texts.use_ssl);
    // findText returns -1 for a name the combo does not list, which clears the combo's selection.
    connections_->setCurrentIndex(connections_->findText(qs(server.connection_name)));
}

ServerBlockTexts ServerBlock::texts() const {
    ServerBlockTexts texts;
    texts.connection_name = connection_name_;
    texts.host = ss(host_->text());
    texts.port = ss(portField()->text());
    texts.user = ss(user_->text());
    texts.password = ss(password_->text());
    // These boxes exist only in edit mode; in view mode both flags come out false.
    texts.use_compression = compression_ && compression_->isChecked();
    texts.use_ssl = ssl_ && ssl_->isChecked();
    return texts;
}

std::optional<CServerSettings> ServerBlock::validated() {
    // On failure the user gets the check's message and the field it names is focused, and the
    // caller gets nullopt.
    const auto result = checkServerBlock(texts());
    if (!result) {
        context_.prompter.warn(qs(result.failure().message));
        focusField(result.failure().focus);
        return std::nullopt;
    }
    return result.value();
}

void ServerBlock::focusField(ServerBlockField field) {
    switch (field) {
        case ServerBlockField::Host:
            host_->setFocus();
            return;
        case ServerBlockField::Port:
            portField()->setFocus();
            return;
        case ServerBlockField::User:
            user_->setFocus();
            return;
        case ServerBlockField::Password:
            password_->setFocus();
            return;
        case ServerBlockField::None:
            // With no field to blame, focus goes to Test connection if there is one; in view mode
            // nothing is focused.
            if (test_) test_->setFocus();
            return;
    }
}

void ServerBlock::chooseConnection(int index) {
    // Combo rows match context_.servers by index, because fillConnections and addNewServer both
    // append in the same order.
    if (index < 0 || index >= static_cast<int>(context_.servers.size())) return;
    const CServerSettings saved = context_.servers[static_cast<size_t>(index)];
    CServerSettings shown = saved;
    // The shown copy carries no database, while the choice of field to focus uses the saved entry
    // unchanged.
    shown.database.clear();
    showServer(shown);
    focusField(firstFieldNeedingInput(saved));
}

void ServerBlock::addNewServer() {
    // What is typed in the block is the new server's start; only its name is missing.
    const ServerBlockTexts typed = texts();
    CServerSettings seed;
    seed.host = typed.host;
    bool port_ok = false;
    // A typed "3306" gives port 3306. Text that toInt cannot read, such as "abc" or an empty
    // field, gives 0.
    const int port = qs(typed.port).toInt(&port_ok);
    seed.port = port_ok ? port : 0;
    seed.user = typed.user;
    seed.password = typed.password;
    // The password is marked to be saved only when one was typed.
    seed.save_password = typed.password.empty() ? 0 : 1;
    seed.use_compression = typed.use_compression ? 1 : 0;
    seed.use_ssl = typed.use_ssl ? 1 : 0;
    ServerDialog dialog(ServerDialog::Mode::Add, seed, context_.servers, context_.prompter, this);
    dialog.connectionNameField()->setFocus();
    if (context_.prompter.runDialog(dialog) != QDialog::Accepted) return;
    // The new server is appended to the shared list and saved when a save callback is present. Its
    // combo row is added last, which keeps the indexes in step.
    context_.servers.push_back(dialog.server());
    if (context_.save_servers) context_.save_servers();
    connections_->addItem(uiIcon(QStringLiteral("server")), qs(dialog.server().connection_name));
    const int index = connections_->count() - 1;
    connections_->setCurrentIndex(index);
    // setCurrentIndex sends no activated signal, so the server is shown by a direct call.
    chooseConnection(index);
}

void ServerBlock::testConnection() {
    // validated has already warned and focused a field when it returns nothing.
    const auto server = validated();
    if (!server) return;
    testConnectionAndReport(*server, context_.prompter, window());
}

}  // namespace keelvault::ui
