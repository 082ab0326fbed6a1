/*
 * Collects assertion reports in a count and message list shared by the whole process while a
 * CAssertCounter lives, answering each with skip so the test carries on.
 */
#include "hbo_test_support.h"

#include <mutex>

namespace QwHboTest
{
	namespace
	{
		std::mutex					g_Lock;
		u32							g_Count = 0;
		std::vector<std::string>	g_Messages;

		int		_Skip(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			std::lock_guard<std::mutex>	lock(g_Lock);
			++g_Count;
			// A std::string cannot be built from null, so a missing message is kept as an empty
			// one and the list stays as long as the count.
			g_Messages.push_back(message != nullptr ? message : "");
			return Assert::Action_Skip;
		}
	}

	CAssertCounter::CAssertCounter()
	{
		std::lock_guard<std::mutex>	lock(g_Lock);
		g_Count = 0;
		g_Messages.clear();
		m_Previous = Assert::Handler();
		Assert::SetHandler(&_Skip);
	}

	CAssertCounter::~CAssertCounter() { Assert::SetHandler(m_Previous); }
	u32		CAssertCounter::Count() const { std::lock_guard<std::mutex> lock(g_Lock); return g_Count; }
	std::vector<std::string>	CAssertCounter::Messages() const { std::lock_guard<std::mutex> lock(g_Lock); return g_Messages; }

	PBaseObjectFile	NewFile(HBO::CContext *context, const char *path)
	{
		return context->FindOrCreateFile(CString(path));
	}
}
