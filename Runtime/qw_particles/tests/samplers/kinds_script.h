// Compiling scripts that call sampler members, for the tests of the
// anim-track, audio, event-stream, text and vector-field kinds: an
// environment with the built-ins, the context types and the sampler types
// that ParticleScript::DeclareSamplers declares; a script registry with value
// fields, the three contexts and the symbols the nodes declare; lowering one
// script and optimising it; the calls that remain and their CPU binding keys.
#pragma once

#include "samplers_test_support.h"
#include "ps_nodegraph_build_options.h"

#include "cp_ast_context.h"
#include "cp_ir_module.h"
#include "cp_message_stream.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "kr_checksum.h"

#include <string>
#include <vector>

namespace QwSamplersTest
{
	struct SScriptField
	{
		const char	*m_Name;
		s32			m_BaseType;
	};

	// One call left in an optimised module.
	struct SScriptCall
	{
		std::string		m_Key;		// "samplerAudio:sample_float_int_SceneCtx": what the back end binds
		u32				m_Operands = 0;
		u32				m_Position = 0;
	};

	class CKindsScript
	{
	public:
		// The compiler's process tables (once).
		static bool	SetUpProcess();

		// Built-ins, contexts, every sampler type, and per-particle fields.
		bool	Init(std::initializer_list<SScriptField> fields);
		// The node declares its sampler under `name` into the script registry.
		void	Declare(CParticleNodeSamplerData &node, const char *name, bool overridable, const SEffectBuildOptions &options = SEffectBuildOptions());
		const SCompilerSymbol	*Symbol(const char *name) const;

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text);
		PCompilerIR	Optimized(u32 switches) const;
		static std::vector<SScriptCall>	Calls(const CCompilerIR &ir);
		std::string	MessageText() const;

		const CCompilerTypeClass	*Class(const char *name) const;

		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_DeclContext;
		PCompilerSymbolRegistry	m_Script;
		PCompilerIR				m_IR;
		CCompilerMessageStream	m_Messages;
	};

	// Optimiser switch words: every stage, with and without the
	// static-resource optimisations.
	constexpr u32	kAllStages = 0x013FFu;
	constexpr u32	kAllStagesAndSamplers = 0x113FFu;

	// A graph to put nodes in and a compile environment with the usual fields.
	class KindsTest : public SamplersTest
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CKindsScript::SetUpProcess()); }
		void	SetUp() override
		{
			SamplersTest::SetUp();
			ASSERT_TRUE(m_S.Init({ { "inF", BaseType_Float }, { "inF3", BaseType_Float3 }, { "inI", BaseType_Int }, { "inI2", BaseType_Int2 },
								   { "inI3", BaseType_Int3 }, { "outF", BaseType_Float }, { "outF2", BaseType_Float2 }, { "outF3", BaseType_Float3 },
								   { "outF4", BaseType_Float4 }, { "outI", BaseType_Int }, { "outI2", BaseType_Int2 }, { "outI3", BaseType_Int3 },
								   { "outI4", BaseType_Int4 }, { "outQ", BaseType_Quaternion } }));
		}

		// The binding keys of the calls left after optimising `script`.
		std::vector<std::string>	KeysAfter(const char *script, u32 switches = kAllStages)
		{
			std::vector<std::string>	keys;
			if (!m_S.Lower(script))
			{
				ADD_FAILURE() << script << "\n" << m_S.MessageText();
				return keys;
			}
			m_Optimized = m_S.Optimized(switches);
			for (const SScriptCall &c : CKindsScript::Calls(*m_Optimized))
				keys.push_back(c.m_Key);
			return keys;
		}

		// MD5 of what the node adds to its content hash, as hex.
		static std::string	SpecificHash(CParticleNode &node)
		{
			CMD5	md5;
			md5.Init();
			node.HashSpecificData(md5);
			SDigest128	digest;
			md5.Finalize(digest);
			return HashHex(reinterpret_cast<const u8*>(&digest));
		}

		CKindsScript	m_S;
		PCompilerIR		m_Optimized;
	};
}
