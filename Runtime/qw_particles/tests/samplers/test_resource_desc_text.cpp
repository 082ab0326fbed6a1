// The text resource descriptor: inline and external text, the font metrics
// it loads and listens to, its messages and equivalence.
#include "resource_world.h"

#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

namespace
{
	using namespace QwResourceTest;
	typedef CResourceDescriptor_Text	D;
	typedef CParticleSamplerDescriptor_Text_Default	R;

	class TextDesc : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CFontMetrics>(&m_Handler));
			m_Handler.m_Files["fonts/sans.qwfm"] = Mem::New<CFontMetrics>();
			m_Fs.Put("texts/hello.txt", "Hello\nWorld");
			m_Desc = New<D>();
			ASSERT_NE(m_Desc, nullptr);
		}
		void	TearDown() override
		{
			// The descriptor is dropped first, while the base fixture is still up and the handler
			// is still registered. The handler is a member of this fixture, so it has to leave the
			// mapper before it is destroyed.
			m_Desc = nullptr;
			ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CFontMetrics>(&m_Handler);
		}

		R				*Runtime() const { return static_cast<R*>(m_Desc->m_SamplerDescriptor.Get()); }
		// Copies by length, so the comparison covers the whole buffer and needs no terminator;
		// empty text returns early without touching Data().
		std::string		Text() const { return m_Desc->m_Text.Empty() ? std::string() : std::string(m_Desc->m_Text.Data(), m_Desc->m_Text.Length()); }

		TTestHandler<CFontMetrics>	m_Handler;
		PResourceDescriptor_Text	m_Desc;
	};

	TEST_F(TextDesc, InlineAndExternalText)
	{
		Set(m_Desc.Get(), "InlineText", CString("a\\tb\\\\c"));
		EXPECT_EQ(Text(), "a\tb\\c");
		EXPECT_STREQ(m_Desc->m_InlineText.Str(), "a\\tb\\\\c");
		ASSERT_NE(Runtime(), nullptr);
		EXPECT_EQ(Runtime()->SamplerKindID(), R::SamplerKindID());
		EXPECT_STREQ(Runtime()->m_Text.Str(), "a\tb\\c");
		EXPECT_TRUE(Runtime()->m_UseKerning);
		EXPECT_EQ(Runtime()->m_FontMetrics, nullptr);
		// Remembered to show further down that changes of source, path and kerning update this
		// same runtime object instead of replacing it.
		const R	*runtime = Runtime();

		// External without a path: empty and silent.
		m_Log->Take();
		Set(m_Desc.Get(), "DataSource", u32(D::Source_External));
		EXPECT_EQ(Text(), "");
		EXPECT_TRUE(m_Log->Take().empty());
		// A missing file: one message.
		Set(m_Desc.Get(), "ExternalResource", CString("texts/missing.txt"));
		EXPECT_EQ(Text(), "");
		// Comparing the whole list checks the wording and also that nothing else was logged.
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ "3:text sampler : failed loading external text file 'texts/missing.txt'" });
		Set(m_Desc.Get(), "ExternalResource", CString("texts/hello.txt"));
		EXPECT_EQ(Text(), "Hello\nWorld");
		EXPECT_STREQ(Runtime()->m_Text.Str(), "Hello\nWorld");
		// Toggling the kerning reads the file again.
		m_Fs.Put("texts/hello.txt", "Bye");
		Set(m_Desc.Get(), "UseKerning", false);
		EXPECT_EQ(Text(), "Bye");
		EXPECT_FALSE(Runtime()->m_UseKerning);
		EXPECT_EQ(Runtime(), runtime);
		EXPECT_TRUE(m_Log->Take().empty());

		// Any other source reads as Inline; both text fields are then out of use.
		Set(m_Desc.Get(), "DataSource", u32(2));
		// The inline text outlived the switch to the external source and is unescaped again here.
		EXPECT_EQ(Text(), "a\tb\\c");
		EXPECT_EQ(m_Desc->_InlineFieldState(), 1u);
		EXPECT_EQ(m_Desc->_ExternalFieldState(), 1u);
		// Looks the field up by name and calls through its definition, which has to give the same
		// state as the direct call above.
		EXPECT_EQ(m_Desc->GetFieldDefinition(D::FindFieldIndex(CStringView("InlineText")))->InvokeCallback(m_Desc.Get()), 1u);
		Set(m_Desc.Get(), "DataSource", u32(D::Source_Inline));
		// State 0 marks the field in use, 1 the one that is not.
		EXPECT_EQ(m_Desc->_InlineFieldState(), 0u);
		EXPECT_EQ(m_Desc->_ExternalFieldState(), 1u);
	}

	TEST_F(TextDesc, FontMetricsLoadListenAndReload)
	{
		Set(m_Desc.Get(), "FontFile", CString("fonts/sans.qwfm"));
		ASSERT_TRUE(m_Desc->Build());
		CFontMetrics	*metrics = m_Handler.m_Files["fonts/sans.qwfm"].Get();
		ASSERT_EQ(m_Desc->m_FontMetrics.Get(), metrics);
		EXPECT_EQ(Runtime()->m_FontMetrics.Get(), metrics);
		EXPECT_EQ(metrics->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(metrics->m_OnReloading.Count(), 0u);
		// One hold on the metrics, matching the one subscription; both counts are followed through
		// the reload, the change of file and the unlink.
		EXPECT_EQ(m_Handler.Held(), 1);

		// The file changes: the descriptor sets its runtime descriptor up again
		// from within the broadcast and stays subscribed once.
		Runtime()->m_FontMetrics = nullptr;
		metrics->m_OnReloaded.Broadcast(metrics);
		EXPECT_EQ(Runtime()->m_FontMetrics.Get(), metrics);
		EXPECT_EQ(metrics->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(m_Handler.Held(), 1);

		// A file that holds no metrics: the handler's empty metrics, kept and
		// listened to, with no message of the descriptor's own.
		m_Log->Take();
		Set(m_Desc.Get(), "FontFile", CString("fonts/broken.qwfm"));
		// The old metrics lose their listener when the path changes. The raw pointer can still be
		// read because the handler's file map keeps the object.
		EXPECT_EQ(metrics->m_OnReloaded.Count(), 0u);
		ASSERT_NE(m_Desc->m_FontMetrics.Get(), nullptr);
		EXPECT_EQ(m_Desc->m_FontMetrics->m_OnReloaded.Count(), 1u);
		EXPECT_TRUE(m_Log->Take().empty());
		// Still 1, not 2: the hold on the former metrics was given back when the new ones were
		// taken.
		EXPECT_EQ(m_Handler.Held(), 1);

		// Unlinking gives up the metrics and their hold but leaves the runtime descriptor in
		// place.
		m_Desc->VirtualUnlink();
		EXPECT_EQ(m_Desc->m_FontMetrics.Get(), nullptr);
		EXPECT_EQ(m_Handler.Held(), 0);
		EXPECT_NE(Runtime(), nullptr);
		// Clearing the path after the unlink must also work with no metrics left, and without a
		// message.
		Set(m_Desc.Get(), "FontFile", CString());
		EXPECT_TRUE(m_Log->Take().empty());
	}

	TEST_F(TextDesc, MetricsThatDoNotLoadAreReportedOnce)
	{
		// With no handler registered for the type the load itself fails, unlike the broken file
		// above, which still yields empty metrics.
		m_Manager.Mapper().UnregisterHandler<CFontMetrics>(&m_Handler);
		Set(m_Desc.Get(), "InlineText", CString("abc"));
		m_Log->Take();
		// Assigned directly, not through Set, so that the Build below makes the only load attempt
		// and the message is counted once.
		m_Desc->m_FontFile = "fonts/sans.qwfm";
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ "3:text sampler : failed loading text kerning file 'fonts/sans.qwfm'" });
		EXPECT_EQ(m_Desc->m_FontMetrics.Get(), nullptr);
		// Missing metrics do not fail the build: the runtime descriptor exists and carries the
		// text, only without metrics.
		ASSERT_NE(Runtime(), nullptr);
		EXPECT_STREQ(Runtime()->m_Text.Str(), "abc");
		EXPECT_EQ(Runtime()->m_FontMetrics, nullptr);
		// Registered again because TearDown unregisters this handler.
		ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CFontMetrics>(&m_Handler));
	}

	TEST_F(TextDesc, Equivalence)
	{
		PResourceDescriptor_Text	other = New<D>();
		// Both descriptors get the same values, so each later check differs in one known field.
		for (D *d : { m_Desc.Get(), other.Get() })
		{
			d->m_InlineText = "same";
			d->m_ExternalResource = "texts/a.txt";
			d->m_FontFile = "fonts/a.qwfm";
		}
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		other->m_UseKerning = false;
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		// Restored so that the kerning flag cannot be what makes the next comparison fail.
		other->m_UseKerning = true;
		m_Desc->m_DataSource = other->m_DataSource = D::Source_External;
		// Both now read external text, yet a difference in the unused inline text still breaks
		// equivalence.
		other->m_InlineText = "other";
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		other->m_InlineText = "same";
		// The paths differ only in the case of one letter, which is enough to make them unequal.
		other->m_FontFile = "fonts/A.qwfm";
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		EXPECT_FALSE(m_Desc->IsEquivalent(nullptr));
		// A descriptor of another class has to be turned down, just like null above.
		const PResourceDescriptor	vf = New<CResourceDescriptor_VectorField>();
		EXPECT_FALSE(m_Desc->IsEquivalent(vf.Get()));

		const PParticleSamplerDescriptor_Text_Default	separate = m_Desc->NewDefaultDescriptor();
		ASSERT_NE(separate, nullptr);
		EXPECT_NE(separate.Get(), m_Desc->m_SamplerDescriptor.Get());
	}
}
