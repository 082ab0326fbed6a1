#include "text_test_util.h"
#include "kr_base64.h"
#include "kr_string_id.h"
#include "kr_text_match.h"

#include <gtest/gtest.h>

namespace QwTextTest
{
	void	EnsureTextServices()
	{
		// The kernel's boot builds all of these; a test that finds one missing
		// shows a module that stopped building it.
		using namespace Flarewisp;
		ASSERT_TRUE(Base64::EncodeTableReady());
		ASSERT_NE(Strings::s_BraceTable[u8('{')], 0);
		ASSERT_TRUE(StringIds::DictionaryExists());
	}

	std::string	Hex(const void *bytes, unsigned count)
	{
		static const char	kDigits[] = "0123456789abcdef";
		std::string			s;
		for (unsigned i = 0; i < count; ++i)
		{
			const unsigned char	b = static_cast<const unsigned char*>(bytes)[i];
			s += kDigits[b >> 4];
			s += kDigits[b & 15];
		}
		return s;
	}
}
