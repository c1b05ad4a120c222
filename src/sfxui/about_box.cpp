/*
 * Builds a fixed-size Qt dialog entirely in its constructor: a raised panel with icon, texts and
 * links, and an OK button below it. A click on a link reaches a handler that passes the label's
 * own text to TDialogs::ShellOpen, so what is shown is also what is opened. The TDialogs object is
 * held by reference and must outlive the box, while Qt's parent links delete the widgets.
 */
#include "sfxui/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialogs.h"
#include "dialogs/link_label.h"
#include "sfxui/control_names.h"

namespace kelvane {

namespace {

constexpr int kIconSize = 32;

}  // namespace

TAboutBox::TAboutBox(TDialogs& dialogs, QWidget* owner) : QDialog(owner), dialogs_(dialogs) {
    auto* panel = new QFrame(this);
    auto* ProgramIcon = new QLabel(panel);
    auto* ProductName = new QLabel("Kelvane Self-Extractor", panel);
    auto* Version = new QLabel("Version: 1.4", panel);
    auto* rights = new QLabel("Copyright (C) the Kelvane team. All rights reserved.", panel);
    auto* Label2 = new QLabel("Homepage:", panel);
    labHomepage = new TLinkLabel(kHomepage, panel);
    auto* Label1 = new QLabel("Support E-Mail:", panel);
    labEmail = new TLinkLabel(kSupportEmail, panel);
    auto* OKButton = new QPushButton("&OK", this);
    // An icon may supply a smaller pixmap than requested, so the label is fixed at 32 by 32 and
    // stretches whatever it gets.
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
    ProgramIcon->setFixedSize(kIconSize, kIconSize);
    ProgramIcon->setScaledContents(true);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    OKButton->setDefault(true);
    NameControls({{ProgramIcon, "ProgramIcon"}, {ProductName, "ProductName"}, {Version, "Version"},
                  {Label2, "Label2"}, {labHomepage, "labHomepage"}, {Label1, "Label1"}, {labEmail, "labEmail"},
                  {OKButton, "OKButton"}});

    connect(labHomepage, &TLinkLabel::clicked, this, &TAboutBox::labHomepageClick);
    connect(labEmail, &TLinkLabel::clicked, this, &TAboutBox::labEmailClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(panel);
    // The icon spans all five rows of column 0; captions take column 1 and links column 2, which
    // the plain texts span together.
    grid->addWidget(ProgramIcon, 0, 0, 5, 1, Qt::AlignTop);
    grid->addWidget(ProductName, 0, 1, 1, 2);
    grid->addWidget(Version, 1, 1, 1, 2);
    grid->addWidget(rights, 2, 1, 1, 2);
    grid->addWidget(Label2, 3, 1);
    grid->addWidget(labHomepage, 3, 2);
    grid->addWidget(Label1, 4, 1);
    grid->addWidget(labEmail, 4, 2);
    // Spare width goes to the links, keeping the captions narrow beside them.
    grid->setColumnStretch(2, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(panel);
    outer->addWidget(OKButton, 0, Qt::AlignRight);
    // Comes after both layouts are filled, because sizeHint is computed from their contents.
    setFixedSize(sizeHint());

    setWindowTitle("About Self-Extractor");
}

void TAboutBox::labHomepageClick() { dialogs_.ShellOpen(labHomepage->text().toStdString(), {}); }

// The label shows the bare address; the scheme added here marks it as mail for the shell.
void TAboutBox::labEmailClick() { dialogs_.ShellOpen("mailto:" + labEmail->text().toStdString(), {}); }

}  // namespace kelvane
