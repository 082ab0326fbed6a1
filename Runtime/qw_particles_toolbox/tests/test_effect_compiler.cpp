// The effect compiler: targets and their cache descriptions, the binding of
// the cache callback into the build arguments, and the bound callback
// compiling through the disk cache as the driver calls it.
#include "bytecode_cache_test_utils.h"

#include "pt_effect_compiler.h"
#include "ps_effect.h"

using namespace BytecodeCacheTest;

namespace
{
	struct SCallbackRecord
	{
		u32	m_Calls = 0;
		static bool	Compile(void *object, const SBackendTarget &, const SBackendCompileStageDesc &, const CString &,
							TArray<u8> &, CString &, CMessageStream &)
		{
			++static_cast<SCallbackRecord*>(object)->m_Calls;
			return true;
		}
	};

	bool	CallTarget(const SBackendTarget &target, const std::string &source, std::string &outBytes, CMessageStream &messages)
	{
		SBackendCompileStageDesc	stage;
		TArray<u8>					bytes;
		CString						text;
		const bool	ok = target.m_CompileCallback.m_Function(target.m_CompileCallback.m_Object, target, stage, CString(source.c_str()), bytes, text, messages);
		outBytes = Str(bytes);
		return ok;
	}
}

TEST(EffectCompiler, SetupAddAndBind)
{
	CTempDirectory	temp;
	CEffectCompiler	compiler;
	// Nothing can be added before a set-up with a root path.
	EXPECT_FALSE(compiler.AddBackendTarget(true, 1));
	ASSERT_TRUE(compiler.SetupBytecodeCache(CString(), nullptr));
	EXPECT_FALSE(compiler.AddBackendTarget(true, 1));
	EXPECT_FALSE(compiler.SetupBytecodeCache(CString("/fx/Fire.qwfx"), nullptr));

	ASSERT_TRUE(compiler.SetupBytecodeCache(CString("/fx/Effects/Fire.qwfx"), File::DefaultFileSystem()));
	EXPECT_TRUE(compiler.Cache().FolderValid());
	compiler.SetTimeoutMs(40);
	ASSERT_TRUE(compiler.AddBackendTarget(true, 1));
	ASSERT_TRUE(compiler.AddBackendTargetCommandLine(CString("D3D11"), CString(CopyCommand().c_str()), BackendTarget_D3D11, true, 3, true));
	EXPECT_FALSE(compiler.AddBackendTargetCommandLine(CString("a/b"), CString("cc"), BackendTarget_D3D12, true, 1, false));
	SCallbackRecord			record;
	SBackendCompileCallback	own;
	own.m_Object = &record;
	own.m_Function = &SCallbackRecord::Compile;
	ASSERT_TRUE(compiler.AddBackendTargetCallback(own, BackendTarget_Prospero, 8));

	// The refused target left both lists as they were.
	ASSERT_EQ(compiler.Targets().Count(), 3u);
	ASSERT_EQ(compiler.CacheTargets().Count(), 3u);
	struct SRow { u32 m_Target; u32 m_Flags; const char *m_Name; bool m_HasFolder; bool m_Keep; bool m_KeepSource; };
	const SRow	rows[] = {
		{ BackendTarget_CPU_VM, 1, "CPU", false, true, false },
		{ BackendTarget_D3D11, 3, "D3D11", true, true, true },
		{ BackendTarget_Prospero, 8, "", false, false, false },
	};
	for (u32 i = 0; i < 3; ++i)
	{
		const SBackendTarget		&t = compiler.Targets()[i];
		const SBytecodeCacheTarget	&c = compiler.CacheTargets()[i];
		EXPECT_EQ(t.m_Target, rows[i].m_Target) << i;
		EXPECT_EQ(t.m_Flags, rows[i].m_Flags) << i;
		EXPECT_STREQ(c.m_TargetName.Str(), rows[i].m_Name) << i;
		EXPECT_EQ(!c.m_CacheFolder.Empty(), rows[i].m_HasFolder) << i;
		EXPECT_EQ(c.m_KeepResults, rows[i].m_Keep) << i;
		EXPECT_EQ(c.m_KeepSource, rows[i].m_KeepSource) << i;
	}
	EXPECT_STREQ(compiler.CacheTargets()[1].m_BaseName.Str(), "Fire");
	EXPECT_EQ(compiler.CacheTargets()[1].m_TimeoutMs, 40u);
	EXPECT_TRUE(compiler.Targets()[0].m_CompileCallback.Empty());
	EXPECT_TRUE(compiler.BuildArgs().m_Targets.Empty());

	compiler.BindCacheCallbacks();
	ASSERT_EQ(compiler.BuildArgs().m_Targets.Count(), 3u);
	EXPECT_EQ(compiler.BuildArgs().m_Targets.Data(), compiler.Targets().Data());
	EXPECT_EQ(compiler.BuildArgs().m_ThreadPool, nullptr);
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_EQ(compiler.Targets()[i].m_CompileCallback.m_Function, &BytecodeDiskCache::CompileCallback) << i;
		EXPECT_EQ(compiler.Targets()[i].m_CompileCallback.m_Object, &compiler.CacheTargets()[i]) << i;
	}
	EXPECT_EQ(compiler.Targets()[2].m_CompileCallback.m_Function, &SCallbackRecord::Compile);
	EXPECT_EQ(compiler.Targets()[2].m_CompileCallback.m_Object, &record);

	// The bound callbacks as the driver calls them: the plain CPU target does
	// nothing and touches no disk; the command-line target compiles through
	// the cache, then finds its kept result.
	std::string		bytes = "x";
	CMessageStream	messages;
	EXPECT_TRUE(CallTarget(compiler.Targets()[0], "source", bytes, messages));
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_TRUE(!std::filesystem::exists(temp.CacheFolder()) || std::filesystem::is_empty(temp.CacheFolder()));
	ASSERT_TRUE(CallTarget(compiler.Targets()[1], "stage text", bytes, messages));
	EXPECT_EQ(bytes, "stage text");
	EXPECT_TRUE(HasMessage(messages, 0, "Compiled to cache: \""));
	CMessageStream	again;
	ASSERT_TRUE(CallTarget(compiler.Targets()[1], "stage text", bytes, again));
	EXPECT_EQ(bytes, "stage text");
	EXPECT_TRUE(HasMessage(again, 0, "Skipping compile using cached result: \""));
	EXPECT_TRUE(CallTarget(compiler.Targets()[2], "s", bytes, messages));
	EXPECT_EQ(record.m_Calls, 1u);

	compiler.Clear();
	EXPECT_EQ(compiler.Targets().Count(), 0u);
	EXPECT_EQ(compiler.CacheTargets().Count(), 0u);
	EXPECT_TRUE(compiler.BuildArgs().m_Targets.Empty());
}

TEST(EffectCompiler, DirectoriesAndEffectsWithoutFile)
{
	CTempDirectory	temp;
	EXPECT_STREQ(CEffectCompiler::GetBytecodeCacheDirectory().Str(), temp.CacheFolder().c_str());
	EXPECT_STREQ(CEffectCompiler::GetTempDirectory("").Str(), temp.Root().c_str());

	CEffectCompiler	compiler;
	EXPECT_FALSE(compiler.SetupFromEffect(nullptr));
	EXPECT_FALSE(compiler.CompileEffect(nullptr));
	CParticleEffect	effect;
	EXPECT_FALSE(compiler.CompileEffect(&effect));
	EXPECT_TRUE(compiler.Targets().Empty());
}
