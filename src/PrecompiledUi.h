// What the screens' libraries read besides the common headers: Qt Widgets.
#pragma once

#include "Precompiled.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
