// The fixture of the anim-track, audio, event-stream, text and vector-field
// kind tests: a graph to put nodes in and a compile environment with the
// usual fields.
#pragma once

#include "sampler_script.h"
#include "samplers_test_support.h"

#include "kr_checksum.h"

namespace QwSamplersTest
{
	class KindsTest : public SamplersTest
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CSamplerScript::SetUpProcess()); }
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
			for (const SCall &c : CSamplerScript::Calls(*m_Optimized))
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

		CSamplerScript	m_S;
		PCompilerIR		m_Optimized;
	};
}
