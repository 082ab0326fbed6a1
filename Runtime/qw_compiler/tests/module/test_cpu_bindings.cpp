// The CPU binding table: registration, lookup by key text and the keys of calls.
#include "cp_cpu_bindings.h"

#include "compiler_test_log.h"

#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Tests the process-wide table that maps key text to CPU bindings, and the mangling that turns
	// a call into such a key. Fixture tests get a new table in SetUp and lose it in TearDown, so
	// no binding passes from one test to the next. Registration joins prefix and name into one
	// key, and lookup takes the finished key. The addresses of this array only serve as distinct
	// pointers to compare; nothing is called through them.
	int		g_Functions[8];

	// Takes two neighbouring elements, i for the stub and i + 1 for the function, so i may be at
	// most 6. Indices 0, 2, 4 and 6 give bindings that share no pointer.
	Compiler::SCPUBinding	Binding(u32 i, s32 word = -1)
	{
		Compiler::SCPUBinding	b;
		b.m_CallStub = &g_Functions[i];
		b.m_Function = &g_Functions[i + 1];
		b.m_Word = word;
		return b;
	}

	// A fresh table for each test (the module is not booted here).
	class CPUBindings : public QwCompilerTest::CCompilerLogTest
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(Compiler::CreateCPUBindingTable()); }
		void	TearDown() override { Compiler::DestroyCPUBindingTable(); }
	};

	// Sets only the type name, which is the part of an argument that shows up in the expected
	// keys.
	SCompilerIRExternalArg	Arg(const char *typeName)
	{
		SCompilerIRExternalArg	a;
		a.m_TypeName = CStringId(typeName);
		return a;
	}
}

TEST_F(CPUBindings, StartsWith4096EmptySlotsAndLinksByKey)
{
	EXPECT_EQ(Compiler::CPUBindingCapacity(), 4096u);
	EXPECT_EQ(Compiler::CPUBindingCount(), 0u);

	// With an empty prefix the key is the bare name, without a leading ":". The next registration
	// has a prefix and is found as "CSamplerCurve:sample_float".
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("rand_float_float_RandCtx"), Binding(0)));
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView("CSamplerCurve"), CStringView("sample_float"), Binding(2, 4)));
	EXPECT_EQ(Compiler::CPUBindingCount(), 2u);

	Compiler::SCPUBinding	found;
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("rand_float_float_RandCtx"), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[0]);
	EXPECT_EQ(found.m_Function, &g_Functions[1]);
	EXPECT_EQ(found.m_Word, -1);
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("CSamplerCurve:sample_float"), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[2]);
	EXPECT_EQ(found.m_Word, 4);
}

TEST_F(CPUBindings, DuplicateKeyIsRefusedAndTheFirstBindingStays)
{
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView("pCtxS"), CStringView("age"), Binding(0)));
	EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView("pCtxS"), CStringView("age"), Binding(4)));
	// Prefix ":" name is one text: the same key made of other parts is the same key.
	EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(), CStringView("pCtxS:age"), Binding(4)));
	// Neither refused registration may add an entry, so the count stays at 1.
	EXPECT_EQ(Compiler::CPUBindingCount(), 1u);
	Compiler::SCPUBinding	found;
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("pCtxS:age"), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[0]);
}

// Removal takes only a key bound to exactly the given binding; the keys that
// share its probe sequence stay found, and the key can be bound again.
TEST_F(CPUBindings, RemovalTakesOnlyTheRegisteredBindingAndAllowsRebinding)
{
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("pCtxS"), CStringView("age"), Binding(0)));
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("rand"), Binding(2)));
	// The rows run in order on one table. The first must leave the entry in place although its key
	// matches, because the fourth still has to remove it. The fifth repeats the fourth and finds
	// nothing.
	const struct
	{
		const char				*m_Prefix;
		const char				*m_Name;
		Compiler::SCPUBinding	m_Binding;
		bool					m_Removed;
	} rows[] = {
		{ "pCtxS", "age", Binding(4), false },		// another binding under the key
		{ "", "missing", Binding(0), false },
		{ "", "", Binding(0), false },
		{ "pCtxS", "age", Binding(0), true },
		{ "pCtxS", "age", Binding(0), false },		// already gone
	};
	for (const auto &row : rows)
		EXPECT_EQ(Compiler::UnregisterCPUFunction(CStringView(row.m_Prefix), CStringView(row.m_Name), row.m_Binding), row.m_Removed) << row.m_Name;
	EXPECT_EQ(Compiler::CPUBindingCount(), 1u);
	Compiler::SCPUBinding	found;
	// "rand" must still be reachable after the other key has left the table.
	EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("rand"), found));
	{
		QwTest::CScopedCapture	capture;		// the miss logs its failed link
		EXPECT_FALSE(Compiler::FindCPUBinding(CStringView("pCtxS:age"), found));
	}
	// Binding(4) was refused removal above, but it can be registered now that the key is free. The
	// lookup must return its stub, not the one of the removed binding.
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView("pCtxS"), CStringView("age"), Binding(4)));
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("pCtxS:age"), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[4]);
	EXPECT_EQ(Compiler::CPUBindingCount(), 2u);
	// Without a table nothing is removed.
	Compiler::DestroyCPUBindingTable();
	EXPECT_FALSE(Compiler::UnregisterCPUFunction(CStringView(), CStringView("rand"), Binding(2)));
	// Puts a table back, so that TearDown meets the same state as in the other tests.
	ASSERT_TRUE(Compiler::CreateCPUBindingTable());
}

TEST_F(CPUBindings, MissLogsTheFailedLinkAndLeavesTheOutputAlone)
{
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("abc"), Binding(0)));
	QwTest::CScopedCapture	capture;
	// Filled with recognisable values, so that a lookup that writes to its output on a miss shows
	// up below.
	Compiler::SCPUBinding	found = Binding(6, 9);
	// The view ends after two characters with no terminator there. Both the lookup and the logged
	// text therefore have to go by the length, or "abcd" would appear in the message.
	EXPECT_FALSE(Compiler::FindCPUBinding(CStringView("abcd", 2), found));		// "ab"
	// Differs from the registered "abc" only in case, so keys are compared case-sensitively.
	EXPECT_FALSE(Compiler::FindCPUBinding(CStringView("ABC"), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[6]);
	EXPECT_EQ(found.m_Word, 9);
	const std::vector<std::string>	lines = QwCompilerTest::CompilerLines(capture);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "Script link [CPU] : FAILED LINKING \"ab\"");
	EXPECT_EQ(lines[1], "Script link [CPU] : FAILED LINKING \"ABC\"");
	const auto	messages = capture->Messages();
	EXPECT_EQ(messages.back().m_Level, 3);
}

TEST_F(CPUBindings, KeysAt255And256CharactersAreBothFound)
{
	// prefix (100) + ":" + name: 255 characters fit the inline buffer, 256 do not.
	const std::string	prefix(100, 'p');
	// 100 + 1 + 154 = 255 and 100 + 1 + 155 = 256, so the two names fall on either side of the
	// limit.
	const std::string	name254(154, 'n');
	const std::string	name255(155, 'n');
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(prefix.c_str()), CStringView(name254.c_str()), Binding(0)));
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(prefix.c_str()), CStringView(name255.c_str()), Binding(2)));
	// Duplicates have to be noticed for keys beyond the inline buffer as well.
	EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(prefix.c_str()), CStringView(name255.c_str()), Binding(4)));

	Compiler::SCPUBinding	found;
	// The lookup keys are joined here independently of the table, so a long key cut short during
	// registration would not be found.
	const std::string	key255 = prefix + ":" + name254;
	const std::string	key256 = prefix + ":" + name255;
	ASSERT_EQ(key255.size(), 255u);
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(key255.c_str()), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[0]);
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(key256.c_str()), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[2]);
}

TEST_F(CPUBindings, GrowthKeepsEveryBinding)
{
	constexpr u32	kCount = 5000;		// past the start capacity's load limit
	for (u32 i = 0; i < kCount; ++i)
	{
		const std::string	name = "f" + std::to_string(i);
		// The mask keeps the array index between 0 and 3, so many entries share their pointers.
		// The word holds i and is what tells them apart in the second loop.
		ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("ns"), CStringView(name.c_str()), Binding(i & 3, s32(i))));
	}
	EXPECT_EQ(Compiler::CPUBindingCount(), kCount);
	// 5000 entries would fill about 61% of 8192 slots. The table is expected to have gone on to
	// 16384, where they fill about 31%.
	EXPECT_EQ(Compiler::CPUBindingCapacity(), 16384u);
	for (u32 i = 0; i < kCount; ++i)
	{
		const std::string		key = "ns:f" + std::to_string(i);
		Compiler::SCPUBinding	found;
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), found));
		EXPECT_EQ(found.m_Word, s32(i));
	}
}

TEST_F(CPUBindings, RegistrationOutOfMemoryLeavesTheTableUnchanged)
{
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("kept"), Binding(0)));
	// Built before allocations start to fail, so that only the registrations run under the
	// failure. At 300 characters the key does not fit the inline buffer either, unlike "lost".
	const std::string	longName(300, 'x');
	{
		CScopedFailingAlloc	failing;
		EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(), CStringView("lost"), Binding(2)));
		EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(), CStringView(longName.c_str()), Binding(2)));
	}
	EXPECT_EQ(Compiler::CPUBindingCount(), 1u);
	Compiler::SCPUBinding	found;
	EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("kept"), found));
	// A half-made entry left by the failed attempt would make this registration fail as a
	// duplicate.
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("lost"), Binding(2)));
}

TEST_F(CPUBindings, TableLifecycle)
{
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("a"), Binding(0)));
	// A second create reports success without emptying the table, so the binding registered above
	// is still counted.
	EXPECT_TRUE(Compiler::CreateCPUBindingTable());		// exists: kept as it is
	EXPECT_EQ(Compiler::CPUBindingCount(), 1u);
	Compiler::DestroyCPUBindingTable();
	EXPECT_FALSE(Compiler::CPUBindingTableExists());
	// Without a table, registration and lookup both return false.
	EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(), CStringView("a"), Binding(0)));
	Compiler::SCPUBinding	found;
	EXPECT_FALSE(Compiler::FindCPUBinding(CStringView("a"), found));
	{
		CScopedFailingAlloc	failing;
		// A failed create returns false and leaves no table behind, and a later create can still
		// succeed.
		EXPECT_FALSE(Compiler::CreateCPUBindingTable());
	}
	EXPECT_FALSE(Compiler::CPUBindingTableExists());
	ASSERT_TRUE(Compiler::CreateCPUBindingTable());
	EXPECT_EQ(Compiler::CPUBindingCount(), 0u);
}

//----------------------------------------------------------------------------

TEST(CallKeys, MangledNamesOfCalls)
{
	const SCompilerIRExternalArg	args[] = { Arg("bool"), Arg("int"), Arg("pCtxS") };
	// One expected key for a call that uses the first m_ArgCount entries of args. A null m_Prefix
	// stands for a call without a prefix, and its key then has no ":".
	struct SCase
	{
		const char	*m_Prefix;
		const char	*m_Name;
		u32			m_ArgCount;
		const char	*m_Expected;
	};
	const SCase	cases[] =
	{
		{ nullptr, "scene.time", 0, "scene.time" },
		{ nullptr, "debug.info", 3, "debug.info_bool_int_pCtxS" },
		{ "CSamplerCurve", "sample", 1, "CSamplerCurve:sample_bool" },
		{ "CSamplerCurve", "sample", 0, "CSamplerCurve:sample" },
	};
	for (const SCase &c : cases)
	{
		Compiler::SExternalCallKey	call;
		call.m_Prefix = CStringId(c.m_Prefix);
		call.m_Name = CStringId(c.m_Name);
		call.m_Arguments = TMemoryView<const SCompilerIRExternalArg>(args, c.m_ArgCount);
		Compiler::SCPUBindingKey	key;
		ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
		EXPECT_EQ(std::string(key.View().Data(), key.View().Length()), c.m_Expected);
		// Comparing the pointers shows where the text is stored, which its content alone would not
		// tell.
		EXPECT_EQ(key.View().Data(), key.m_Inline) << c.m_Expected;
		// A terminator follows the text, although the view's length does not count it.
		EXPECT_EQ(key.m_Inline[key.View().Length()], '\0');
	}
}

TEST(CallKeys, LongKeysGoToTheStringFromLength256)
{
	const std::string	name(250, 'n');
	const SCompilerIRExternalArg	args[] = { Arg("int"), Arg("bool") };		// + "_int" (4), "_bool" (5)
	Compiler::SExternalCallKey	call;
	call.m_Name = CStringId(name.c_str());

	// The same key object serves all three calls, so each mangling has to replace the previous
	// result completely, including the choice of storage.
	Compiler::SCPUBindingKey	key;
	call.m_Arguments = TMemoryView<const SCompilerIRExternalArg>(args, 1);		// 254
	ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
	EXPECT_EQ(key.View().Length(), 254u);
	EXPECT_EQ(key.View().Data(), key.m_Inline);

	// 250 + 4 + 5 = 259 characters no longer fit inline, so the view has to point into m_Long.
	call.m_Arguments = TMemoryView<const SCompilerIRExternalArg>(args, 2);		// 259
	ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
	EXPECT_EQ(key.View().Length(), 259u);
	EXPECT_EQ(key.View().Data(), key.m_Long.Str());
	EXPECT_EQ(std::string(key.View().Data(), key.View().Length()), name + "_int_bool");

	// The same key object reused for a short call goes back inline.
	call.m_Arguments = TMemoryView<const SCompilerIRExternalArg>();
	ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
	EXPECT_EQ(key.View().Data(), key.m_Inline);
	EXPECT_EQ(key.View().Length(), 250u);
}

TEST_F(CPUBindings, CallsLinkThroughTheirMangledKeys)
{
	// Registers the mangled text directly as a name. The link below succeeds only if mangling the
	// name and its three argument types gives exactly this text.
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("debug.info_bool_int_pCtxS"), Binding(0)));
	const SCompilerIRExternalArg	args[] = { Arg("bool"), Arg("int"), Arg("pCtxS") };
	Compiler::SExternalCallKey	call;
	call.m_Name = CStringId("debug.info");
	call.m_Arguments = TMemoryView<const SCompilerIRExternalArg>(args, 3);
	Compiler::SCPUBindingKey	key;
	ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
	Compiler::SCPUBinding	found;
	ASSERT_TRUE(Compiler::FindCPUBinding(key.View(), found));
	EXPECT_EQ(found.m_CallStub, &g_Functions[0]);
}
