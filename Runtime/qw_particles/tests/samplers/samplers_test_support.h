// Shared by the sampler-data tests: every kind's header, an assertion
// catcher that records the message of each failed check (the checks skip
// and go on), and a fixture with a scratch file and a graph.
#pragma once

#include "ps_test_scope.h"
#include "ps_effect_attributes.h"
#include "ps_layer_compile_cache.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "kr_assert.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QwSamplersTest
{
	using namespace QwParticlesTest;

	// Works by scope: the constructor empties the record and installs the handler, the destructor
	// puts the former handler back. The handler is a plain function with no object to write to, so
	// the record is static and shared; a nested catcher would empty what the outer one had
	// gathered.
	class CAssertCatcher
	{
	public:
		CAssertCatcher() { Messages().clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&_Skip); }
		~CAssertCatcher() { Assert::SetHandler(m_Previous); }
		// Returns a copy made under the lock, so the caller can walk it while another thread fails
		// a check.
		std::vector<std::string>	Caught() const { std::lock_guard<std::mutex> lock(Lock()); return Messages(); }

	private:
		static std::mutex					&Lock() { static std::mutex s; return s; }
		static std::vector<std::string>		&Messages() { static std::vector<std::string> s; return s; }
		static int	_Skip(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			std::lock_guard<std::mutex>	lock(Lock());
			// A check without a message still adds an entry, so the size equals the number of
			// failures.
			Messages().push_back(message != nullptr ? message : "");
			return Assert::Action_Skip;
		}
		Assert::FHandler	m_Previous;
	};

	class SamplersTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
		}
		// The graph reference goes before the file that created the graph.
		void	TearDown() override { m_Graph = nullptr; m_File.reset(); }

		// Declared first, so the scope is built before the file and graph members and destroyed
		// after them.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};

	inline std::string	Utf8(const CStringUnicode &s) { const CString u = s.ToUTF8(); return u.Empty() ? std::string() : std::string(u.Data(), u.Length()); }
	inline std::string	Keywords(const CParticleNode &n) { const CParticleNode::SKeywords k = n.Keywords(); return std::string(k.Data() != nullptr ? k.Data() : "", k.m_Length); }
}
