#pragma once

// The window tests' usual start: a headless Workspace shown in a window on the virtual display,
// with its dialogs shown so a test can find and answer them; every dialog still open is dismissed
// before the Workspace goes. A fixture that needs more calls this SetUp first.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::tests
{

class ShownWorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ui::requireDisplay());
        workspace = std::make_unique<desktop::Workspace>(true);
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<ui::ShownWindow>(*workspace);
        desktop::waitForWorkspaceJob(*workspace);
        ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        dismissAlerts();
        ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    std::unique_ptr<desktop::Workspace> workspace;
    std::unique_ptr<ui::ShownWindow> window;
};

} // namespace quillvane::tests
