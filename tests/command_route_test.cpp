// Command routing below the window: which target runs a command, and what
// state a menu item or tool bar button is given, for chains of plain targets.
#include "framework/cmdtarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A target whose entries are described by a short text, so that a case reads
// as a line of the table: "c5" handles command 5, "c4-6" commands 4 to 6,
// "e5"/"d5" enables/disables 5 in its update entry, "k5" only ticks 5.
// Entries of one block keep their order; "|" starts a base class's block,
// which AddMessageMap puts behind the derived class's.
class CScriptedTarget : public CCmdTarget {
public:
    CScriptedTarget(const std::string& name, const std::string& script, std::string* log)
    {
        std::vector<std::vector<std::string>> blocks(1);
        std::string word;
        auto flush = [&] {
            if (!word.empty())
                blocks.back().push_back(word);
            word.clear();
        };
        for (char c : script + " ") {
            if (c == ' ') {
                flush();
            } else if (c == '|') {
                flush();
                blocks.emplace_back();
            } else {
                word += c;
            }
        }
        // The base class adds its entries first, the derived class after it.
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            const std::string tag = name + (block == blocks.rbegin() && blocks.size() > 1 ? ".base" : "");
            std::vector<CMessageMapEntry> entries;
            for (const std::string& w : *block)
                entries.push_back(Entry(w, tag, log));
            AddBlock(entries);
        }
    }

private:
    static CMessageMapEntry Entry(const std::string& w, const std::string& tag, std::string* log)
    {
        const char kind = w[0];
        const std::size_t dash = w.find('-');
        const UINT first = static_cast<UINT>(std::stoul(w.substr(1, dash - 1)));
        const UINT last = dash == std::string::npos ? first : static_cast<UINT>(std::stoul(w.substr(dash + 1)));
        const std::string who = tag + ":" + w;
        switch (kind) {
        case 'c':
            return OnCommandRange(first, last, [log, who](UINT id) { *log += who + "(" + std::to_string(id) + ") "; });
        case 'e':
            return OnUpdateRange(first, last, [log, who](CCmdUI* ui) { *log += who + " "; ui->Enable(TRUE); });
        case 'd':
            return OnUpdateRange(first, last, [log, who](CCmdUI* ui) { *log += who + " "; ui->Enable(FALSE); });
        default:
            return OnUpdateRange(first, last, [log, who](CCmdUI* ui) { *log += who + " "; ui->SetCheck(1); });
        }
    }
    // A class adds its block in one call, as a message map is written.
    void AddBlock(const std::vector<CMessageMapEntry>& e)
    {
        switch (e.size()) {
        case 0: break;
        case 1: AddMessageMap({e[0]}); break;
        case 2: AddMessageMap({e[0], e[1]}); break;
        case 3: AddMessageMap({e[0], e[1], e[2]}); break;
        default: ADD_FAILURE() << "a block of more than three entries"; break;
        }
    }
};

struct RouteCase {
    const char* name;
    std::vector<std::string> targets;  // "" stands for a missing target (no active pane)
    UINT id;
    BOOL executed;
    const char* runLog;     // the handlers that ran, in order
    BOOL enabled;
    int check;
    const char* updateLog;  // the update entries that ran
};

class CommandRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(CommandRoute, RunsTheFirstHandlerAndGivesTheState)
{
    const RouteCase& c = GetParam();
    std::string log;
    std::vector<std::unique_ptr<CScriptedTarget>> owned;
    std::vector<CCmdTarget*> route;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
        if (c.targets[i].empty()) {
            route.push_back(nullptr);
            continue;
        }
        owned.push_back(std::make_unique<CScriptedTarget>("t" + std::to_string(i), c.targets[i], &log));
        route.push_back(owned.back().get());
    }
    const CCommandRoute chain(route);

    EXPECT_EQ(chain.Execute(c.id), c.executed);
    EXPECT_EQ(log, c.runLog);

    log.clear();
    CCmdUI ui;
    ui.m_nID = c.id;
    ui.m_bEnabled = !c.enabled;  // a stale state must not survive the question
    chain.Update(&ui);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
    EXPECT_EQ(ui.m_nCheck, c.check);
    EXPECT_EQ(log, c.updateLog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandRoute,
    ::testing::Values(
        RouteCase{"nobody_handles_it", {"c1", "c2"}, 9, FALSE, "", FALSE, 0, ""},
        RouteCase{"an_earlier_target_wins", {"c5", "c5"}, 5, TRUE, "t0:c5(5) ", TRUE, 0, ""},
        RouteCase{"a_later_target_runs_what_earlier_ones_lack", {"c1", "", "c4-6"}, 6, TRUE, "t2:c4-6(6) ",
                  TRUE, 0, ""},
        RouteCase{"a_missing_target_is_passed_over", {"", "c3"}, 3, TRUE, "t1:c3(3) ", TRUE, 0, ""},
        RouteCase{"within_a_block_the_first_entry_wins", {"c2-8 c5"}, 5, TRUE, "t0:c2-8(5) ", TRUE, 0, ""},
        RouteCase{"a_range_ends_are_inclusive", {"c4-6"}, 4, TRUE, "t0:c4-6(4) ", TRUE, 0, ""},
        RouteCase{"just_past_a_range", {"c4-6"}, 7, FALSE, "", FALSE, 0, ""},
        RouteCase{"the_derived_class_wins_over_its_base", {"c5 | c5"}, 5, TRUE, "t0:c5(5) ", TRUE, 0, ""},
        RouteCase{"the_base_class_runs_what_the_derived_lacks", {"c1 | c5"}, 5, TRUE, "t0.base:c5(5) ", TRUE, 0,
                  ""},
        RouteCase{"an_update_entry_may_disable_a_handled_command", {"d5 c5"}, 5, TRUE, "t0:c5(5) ", FALSE, 0,
                  "t0:d5 "},
        RouteCase{"only_the_first_update_entry_on_the_route_runs", {"e5", "d5 c5"}, 5, TRUE, "t1:c5(5) ", TRUE, 0,
                  "t0:e5 "},
        RouteCase{"an_update_may_enable_what_nobody_handles", {"e5"}, 5, FALSE, "", TRUE, 0, "t0:e5 "},
        RouteCase{"a_tick_alone_leaves_enabling_to_any_handler", {"k5", "c5"}, 5, TRUE, "t1:c5(5) ", TRUE, 1,
                  "t0:k5 "},
        RouteCase{"a_tick_with_no_handler_is_disabled", {"k5"}, 5, FALSE, "", FALSE, 1, "t0:k5 "}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

} // namespace
