// The image resource descriptor over images and atlases held in memory: field
// states, atlas resolution, usage requests, equivalence, change reactions,
// reload subscriptions, the pixel-format rules of the rebuild, density
// records (also baked into a ".qwim" container) and run-time density, rebuild
// listeners and the failure messages.
#include "image_resource_test.h"
#include "qwim_codec.h"

#include <filesystem>
#include <unistd.h>

#include <cmath>
#include <cstring>

using namespace QwSamplersTest;

// Assigns members directly and reads the state methods back, which works because they are computed
// from the current members. No image is involved: NewDesc(nullptr) leaves the sampler descriptor
// null until something is requested.
TEST_F(ImageResourceTest, DefaultsAndFieldStates)
{
	TRefPtr<C>	desc = NewDesc(nullptr);
	ASSERT_NE(desc, nullptr);
	EXPECT_EQ(desc->m_AtlasSource, u32(C::AtlasSource_Procedural));
	EXPECT_EQ(desc->m_AtlasSubdiv.x(), 1);
	EXPECT_EQ(desc->m_OutputType, 4u);
	EXPECT_TRUE(desc->m_SampleRawValues);
	EXPECT_EQ(desc->m_SourceGamma, u32(C::SourceGamma_Auto));
	EXPECT_EQ(desc->m_OutputGamma, u32(C::OutputGamma_Linear));
	EXPECT_EQ(desc->m_DensitySrc, u32(C::DensitySrc_RGBA_Average));
	EXPECT_FLOAT_EQ(desc->m_DensityRGBAWeights.y(), 0.71516f);
	EXPECT_EQ(desc->RemapTypeIndex(), 4u);
	EXPECT_EQ(desc->m_SamplerDescriptor, nullptr) << "nothing built before a request";

	// The five right-hand columns are expected field states. State 0 goes with a field in use; for
	// the gamma fields a non-zero state also makes the ignore query true. Row 1 is procedural and
	// raw, so subdivisions are in use (0), while the atlas path (2) and gamma (1) are not. Row 3
	// turns raw off, yet output type 1 alone still puts gamma at 1.
	struct SCase { u32 m_Atlas; u32 m_Output; bool m_Raw; u32 m_Src; u32 m_Subdiv, m_Definition, m_Gamma, m_Density, m_Weights; };
	const SCase	cases[] =
	{
		{ 0, 4, true, 4, 0, 2, 1, 1, 1 },
		{ 1, 4, false, 4, 2, 0, 0, 0, 0 },
		{ 0, 1, false, 4, 0, 2, 1, 0, 0 },
		{ 0, 4, false, 1, 0, 2, 0, 0, 1 },
	};
	// One descriptor serves the whole table, so each row assigns the four inputs and nothing
	// carries over from the row before.
	for (const SCase &k : cases)
	{
		desc->m_AtlasSource = k.m_Atlas;
		desc->m_OutputType = k.m_Output;
		desc->m_SampleRawValues = k.m_Raw;
		desc->m_DensitySrc = k.m_Src;
		EXPECT_EQ(desc->AtlasSubdivState(), k.m_Subdiv) << k.m_Atlas;
		EXPECT_EQ(desc->AtlasDefinitionState(), k.m_Definition) << k.m_Atlas;
		EXPECT_EQ(desc->GammaState(), k.m_Gamma) << k.m_Output << k.m_Raw;
		EXPECT_EQ(desc->DensityState(), k.m_Density) << k.m_Raw;
		EXPECT_EQ(desc->DensityWeightsState(), k.m_Weights) << k.m_Src << k.m_Raw;
		// The object system reads the same through the ignore query of each field.
		const HBO::CClassDefinition	&def = *desc->GetClassDefinition();
		// The field is looked up by name, which ties the ignore query registered with the class to
		// the same answer as GammaState().
		const HBO::SFieldProperties	&gamma = def.Field(C::FindFieldIndex("SourceGamma"))->Properties();
		EXPECT_EQ(gamma.m_IsIgnored.Invoke(desc.Get()), k.m_Gamma != 0);
	}
}

TEST_F(ImageResourceTest, AtlasFromSubdivisionsOrFile)
{
	PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
	PutImage("images/a.tst", image);
	// A 3x1 split gives three rectangles, a count the 4x4 and 1x1 subdivisions in the external
	// rows cannot produce, so a result of 3 has to come from this list.
	const PRectangleList	file = CRectangleList::CreateFromSubdivisions(CUint2(3, 1));
	m_Atlases->m_Items["atlases/three.qwat"] = file.Get();
	struct SCase { u32 m_Source; s32 m_X, m_Y; const char *m_Definition; u32 m_Rects; };
	// A 1x1 grid counts as no atlas, hence 0 rectangles and not 1. For the limit, 16383 + 1 =
	// 16384 still builds, while 16384 + 2 = 16386 gives no atlas instead of a clamped one.
	const SCase	cases[] =
	{
		{ C::AtlasSource_Procedural, 1, 1, "", 0 },
		{ C::AtlasSource_Procedural, 2, 1, "", 2 },
		{ C::AtlasSource_Procedural, 16383, 1, "", 16383 },		// the sum of both counts may reach 16384
		{ C::AtlasSource_Procedural, 16384, 2, "", 0 },
		{ C::AtlasSource_External, 4, 4, "", 0 },				// no path: no atlas, the subdivisions do not count
		{ C::AtlasSource_External, 4, 4, "atlases/three.qwat", 3 },
		{ C::AtlasSource_External, 1, 1, "atlases/missing.qwat", 0 },	// an empty list stands in
	};
	for (const SCase &k : cases)
	{
		// Opened before the descriptor exists, so messages from its creation and from Build() both
		// land in this row's capture.
		QwTest::CScopedCapture	capture;
		TRefPtr<C>	desc = NewDesc();
		desc->m_AtlasSource = k.m_Source;
		desc->m_AtlasSubdiv = CInt2(k.m_X, k.m_Y);
		desc->m_AtlasDefinition = CString(k.m_Definition);
		// The members above were assigned without the field setter, so no change reaction ran and
		// the build has to be asked for.
		ASSERT_TRUE(desc->Build());
		ASSERT_NE(Sampler(*desc), nullptr);
		EXPECT_EQ(Sampler(*desc)->m_AtlasRects.Count(), k.m_Rects) << k.m_X << "x" << k.m_Y << " " << k.m_Definition;
		// A null atlas is the expected form of "no rectangles" in the procedural and no-path rows;
		// counting it as 0 lets it share a check with the empty list of the missing file.
		EXPECT_EQ(desc->m_Atlas ? desc->m_Atlas->RectangleCount() : 0u, k.m_Rects);
		if (k.m_Source == C::AtlasSource_Procedural)
		{
			EXPECT_TRUE(capture->Messages().empty()) << "no message for a grid too large";
		}
		// Takes the descriptor out of the shared file, so the next row starts without it.
		desc->RemoveFromFile();
	}
	// Three rows are external but the one with an empty path never asks the loader, which leaves
	// one load for the existing file and one for the missing file.
	EXPECT_EQ(m_Atlases->m_Loads, 2);
}

TEST_F(ImageResourceTest, UsageFlagsRebuildOnlyWhenAFeatureIsNew)
{
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 4, 4));
	TRefPtr<C>	desc = NewDesc();
	SRebuildCounter	rebuilds;
	// Attached after NewDesc, so the calls counted come from the steps below and not from setting
	// up the descriptor.
	rebuilds.Attach(*desc);
	const int	loadsBefore = m_Images->m_Loads;
	struct SStep { u32 m_Flags; int m_Rebuilds; };
	// Requests accumulate, and just bits 4 and 8 stand for features. Step 5 is 4 + 1 and adds
	// nothing new, 8 brings the second rebuild, and 12 asks for what is already held. 0xFFFFFFF3
	// has each bit except 4 and 8 set, so it must be ignored.
	const SStep	steps[] = { { 0, 0 }, { 4, 1 }, { 5, 1 }, { 4, 1 }, { 8, 2 }, { 12, 2 }, { 0xFFFFFFF3u, 2 } };
	for (const SStep &s : steps)
	{
		desc->AddUsageFlags(s.m_Flags);
		EXPECT_EQ(rebuilds.m_Calls, s.m_Rebuilds) << "after " << s.m_Flags;
	}
	EXPECT_EQ(m_Images->m_Loads, loadsBefore) << "usage requests reuse the held image";
	EXPECT_TRUE(desc->m_UsesTexelSampling && desc->m_UsesDensitySampling);
	// Texel sampling was requested before density, so a width of 4 here shows that the later
	// rebuild for flag 8 kept the earlier feature as well.
	EXPECT_EQ(desc->m_Container->m_ImageSampler.Dimensions().x(), 4.0f);
	EXPECT_FALSE(desc->m_Container->m_DensityData.IsEmpty());
	EXPECT_TRUE(Sampler(*desc)->IsConsistent());
}

// Each row changes one of two fresh descriptors. A field that cannot alter the result leaves them
// equivalent, such as the warning switch, or the atlas path while the atlas is procedural.
TEST_F(ImageResourceTest, Equivalence)
{
	struct SCase { const char *m_Name; std::function<void(C &)> m_Change; bool m_Equivalent; };
	const float	kNan = std::nanf("");
	const SCase	cases[] =
	{
		{ "identical", [](C &) {}, true },
		{ "IgnoreSizeWarnings", [](C &d) { d.m_IgnoreSizeWarnings = true; }, true },
		{ "TextureResource", [](C &d) { d.m_TextureResource = CString("images/b.tst"); }, false },
		{ "OutputType", [](C &d) { d.m_OutputType = 1; }, false },
		{ "SampleRawValues", [](C &d) { d.m_SampleRawValues = false; }, false },
		{ "OutputGamma", [](C &d) { d.m_OutputGamma = 2; }, false },
		{ "DensityPower", [](C &d) { d.m_DensityPower = 2.0f; }, false },
		{ "DensityPower NaN on both", [kNan](C &d) { d.m_DensityPower = kNan; }, false },
		{ "DensityRGBAWeights.w", [](C &d) { d.m_DensityRGBAWeights = CFloat4(0.212671f, 0.71516f, 0.072169f, 0.5f); }, false },
		{ "DensityProfile", [](C &d) { d.m_DensityProfile = CString("B"); }, false },
		{ "AtlasSubdiv, procedural", [](C &d) { d.m_AtlasSubdiv = CInt2(2, 2); }, false },
		{ "AtlasDefinition, procedural", [](C &d) { d.m_AtlasDefinition = CString("x.qwat"); }, true },
	};
	for (const SCase &k : cases)
	{
		TRefPtr<C>	a = NewDesc(nullptr);
		TRefPtr<C>	b = NewDesc(nullptr);
		k.m_Change(*b);
		// The NaN row needs the value on both sides. NaN never compares equal to itself, so two
		// descriptors holding it are not equivalent; a bytewise comparison would wrongly match
		// them.
		if (std::isnan(b->m_DensityPower))
			a->m_DensityPower = kNan;
		// Asked in both directions, because a comparison that looks at one side's atlas source or
		// class could give different answers when swapped.
		EXPECT_EQ(a->IsEquivalent(b.Get()), k.m_Equivalent) << k.m_Name;
		EXPECT_EQ(b->IsEquivalent(a.Get()), k.m_Equivalent) << k.m_Name;
	}
	// With external atlases the definition counts and the subdivisions do not.
	TRefPtr<C>	a = NewDesc(nullptr);
	TRefPtr<C>	b = NewDesc(nullptr);
	// Both sides must be external here. The 4x4 subdivisions of b then have no effect, although
	// the same kind of change broke equivalence in the procedural row of the table.
	a->m_AtlasSource = b->m_AtlasSource = C::AtlasSource_External;
	b->m_AtlasSubdiv = CInt2(4, 4);
	EXPECT_TRUE(a->IsEquivalent(b.Get()));
	b->m_AtlasDefinition = CString("x.qwat");
	EXPECT_FALSE(a->IsEquivalent(b.Get()));
	EXPECT_FALSE(a->IsEquivalent(nullptr));
	// A descriptor of another class must compare as different before its fields are read as if
	// they were those of an image descriptor.
	const TRefPtr<CResourceDescriptor_ImageAtlas>	other = HBO::CContext::NewObject<CResourceDescriptor_ImageAtlas>(m_ImageFile.Get());
	EXPECT_FALSE(a->IsEquivalent(other.Get()));
}

// Edits go through Set(), which runs the change reaction, unlike the direct assignments in other
// tests. Each edit must rebuild once and load once, but the node that links to the descriptor
// hears about only some fields.
TEST_F(ImageResourceTest, FieldChangesRebuildAndSomeNotify)
{
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 4, 4));
	TRefPtr<C>	desc = NewDesc();
	const TRefPtr<CParticleNodeSamplerData_Image>	node = HBO::CContext::NewObject<CParticleNodeSamplerData_Image>(m_ImageFile.Get());
	const HBO::PLinkValue	link(desc.Get());
	// Without this link the descriptor would have no owner node to notify, and the notification
	// column could not be tested.
	ASSERT_TRUE(node->SetField(CParticleNodeSamplerData::ResourceDescFieldIndex(), &link));
	CNotifyCounter	notified;
	notified.m_Node = node.Get();
	ASSERT_TRUE(m_Context->AddListener(&notified, false));
	SRebuildCounter	rebuilds;
	rebuilds.Attach(*desc);
	struct SCase { const char *m_Field; std::function<void(C &)> m_Set; bool m_Notifies; };
	// The rows run in order on one descriptor and their edits pile up, so each row sets a value
	// that differs from the current one. IgnoreSizeWarnings still rebuilds and reloads, even
	// though IsEquivalent() disregards it.
	const SCase	cases[] =
	{
		{ "SampleRawValues", [](C &d) { Set(d, "SampleRawValues", false); }, false },
		{ "OutputType", [](C &d) { Set(d, "OutputType", u32(1)); }, true },
		{ "TextureResource", [](C &d) { Set(d, "TextureResource", CString("images/b.tst")); }, true },
		{ "AtlasSubdiv", [](C &d) { Set(d, "AtlasSubdiv", CInt2(2, 2)); }, true },
		{ "AtlasSource", [](C &d) { Set(d, "AtlasSource", u32(1)); }, true },
		{ "SourceGamma", [](C &d) { Set(d, "SourceGamma", u32(2)); }, false },
		{ "DensityPower", [](C &d) { Set(d, "DensityPower", 2.0f); }, false },
		{ "DensityProfile", [](C &d) { Set(d, "DensityProfile", CString("B")); }, false },
		{ "IgnoreSizeWarnings", [](C &d) { Set(d, "IgnoreSizeWarnings", true); }, false },
	};
	for (const SCase &k : cases)
	{
		// The counters are running totals over the whole table, so each row compares against the
		// values taken just before its edit.
		const int	rebuiltBefore = rebuilds.m_Calls;
		const int	notifiedBefore = notified.m_Count;
		const int	loadsBefore = m_Images->m_Loads;
		k.m_Set(*desc);
		EXPECT_EQ(rebuilds.m_Calls, rebuiltBefore + 1) << k.m_Field;
		EXPECT_EQ(m_Images->m_Loads, loadsBefore + 1) << k.m_Field << " reloads the image";
		EXPECT_EQ(notified.m_Count - notifiedBefore, k.m_Notifies ? 1 : 0) << k.m_Field;
	}
	// The listener is a local object known to the context by address, so it has to be unregistered
	// before the test returns.
	ASSERT_TRUE(m_Context->RemoveListener(&notified, false));
}

// Follows the reload callbacks of one descriptor through repeated builds, a reload, a texture
// switch, an unlink and an edit after it. The callback count on each resource must stay at one
// while it is in use and drop to zero once it is released.
TEST_F(ImageResourceTest, ReloadSubscriptionsHeldOnceAndDroppedByUnlink)
{
	PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
	PutImage("images/a.tst", image);
	PutImage("images/b.tst", MakeImage(CImage::Format_BGRA8, 8, 8));
	TRefPtr<C>	desc = NewDesc();
	ASSERT_TRUE(desc->Build());
	// The second build meets an image that is already subscribed and must not add another
	// callback, or one reload would rebuild twice.
	ASSERT_TRUE(desc->Build());
	EXPECT_EQ(image->m_OnReloaded.Count(), 1u);

	// A reload of the image rebuilds from the new contents.
	SRebuildCounter	rebuilds;
	rebuilds.Attach(*desc);
	// The new map is 2x2 with four bytes per texel, which is the 16 bytes allocated. The changed
	// size makes it visible that the rebuild read the new contents.
	image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(2, 2, 1), CRefCountedMemoryBuffer::Alloc(16, 16));
	// The broadcast is sent by hand, in place of a file watcher. The rebuild it starts runs inside
	// the image's own callback list, which must still hold one entry afterwards.
	image->m_OnReloaded.Broadcast(image.Get());
	EXPECT_EQ(rebuilds.m_Calls, 1);
	EXPECT_EQ(Sampler(*desc)->m_Dimensions.x(), 2u);
	EXPECT_EQ(image->m_OnReloaded.Count(), 1u);

	// Another texture moves the subscription.
	Set(*desc, "TextureResource", CString("images/b.tst"));
	EXPECT_EQ(image->m_OnReloaded.Count(), 0u);
	// Keeps a plain pointer, because the count on this image is read again after the unlink, when
	// the descriptor's own m_Resource is empty.
	CImage	*b = desc->m_Resource.Get();
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->m_OnReloaded.Count(), 1u);

	// Unlinking drops image and atlas with their subscriptions, keeps the
	// sampler descriptor; a later edit loads and subscribes again.
	const PRectangleList	atlas = CRectangleList::CreateFromSubdivisions(CUint2(2, 2));
	m_Atlases->m_Items["atlases/a.qwat"] = atlas.Get();
	// The path is set while the source is still procedural, so it has no effect yet; the switch to
	// external on the next line is what makes the atlas count.
	Set(*desc, "AtlasDefinition", CString("atlases/a.qwat"));
	Set(*desc, "AtlasSource", u32(C::AtlasSource_External));
	EXPECT_EQ(atlas->m_OnReloaded.Count(), 1u);
	EXPECT_EQ(Sampler(*desc)->m_AtlasRects.Count(), 4u);
	desc->VirtualUnlink();
	EXPECT_EQ(b->m_OnReloaded.Count(), 0u);
	EXPECT_EQ(atlas->m_OnReloaded.Count(), 0u);
	EXPECT_FALSE(desc->m_Resource);
	ASSERT_NE(Sampler(*desc), nullptr);
	// The sampler descriptor survives the unlink and holds a view of the rectangles instead of its
	// own copy, so the view must be cleared when the list is let go.
	EXPECT_TRUE(Sampler(*desc)->m_AtlasRects.Empty()) << "no view into a released list";
	EXPECT_EQ(m_Images->m_Held, 0);
	Set(*desc, "TextureResource", CString("images/a.tst"));
	EXPECT_EQ(image->m_OnReloaded.Count(), 1u);

	// An atlas reload re-resolves it.
	Set(*desc, "AtlasSource", u32(C::AtlasSource_External));
	// Taken after the edits above, so the difference below covers just the atlas broadcast.
	const int	before = rebuilds.m_Calls;
	atlas->m_OnReloaded.Broadcast(atlas.Get());
	EXPECT_EQ(rebuilds.m_Calls, before + 1);
	EXPECT_EQ(atlas->m_OnReloaded.Count(), 1u);
}

// The destructor has to drop the subscription itself here. A callback left behind would point at a
// destroyed object, and the next reload of the image would call into it.
TEST_F(ImageResourceTest, DestroyedWithoutUnlinkLeavesNoSubscription)
{
	PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
	{
		TRefPtr<C>	desc = Mem::New<C>();		// outside any file: never unlinked
		ASSERT_NE(desc, nullptr);
		desc->m_TextureResource = CString("images/a.tst");
		desc->m_Resource = TResourcePtr<CImage>(image.Get(), nullptr);
		// Subscribes by hand with the descriptor's own reload method, standing in for what a build
		// would have done.
		image->m_OnReloaded.Add(CImage::CReloadCallbacks::Make<C, &C::_OnResourceReloaded>(desc.Get()));
	}
	EXPECT_EQ(image->m_OnReloaded.Count(), 0u);
}

// A descriptor whose texture path is the file it lives in would depend on itself. The rebuild must
// return false and leave the container and the image of the last good build in place.
TEST_F(ImageResourceTest, TextureNamingItsOwnFileIsRefused)
{
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 4, 4));
	TRefPtr<C>	desc = NewDesc();
	ASSERT_TRUE(desc->Build());
	const PImageSamplerContainer	before = desc->m_Container;
	// Assigned directly, so that the rebuild can be called by hand below and its return value
	// checked.
	desc->m_TextureResource = m_ImageFile->Path();
	EXPECT_FALSE(desc->_RebuildSamplingData(true));
	EXPECT_EQ(desc->m_Container, before);
	EXPECT_EQ(desc->m_Resource.Get(), m_Images->m_Items["images/a.tst"].Get());
}

TEST_F(ImageResourceTest, PixelFormatRules)
{
	// m_Result is the format the surface must have after the source label, the output gamma and
	// the format conversion have been applied.
	struct SCase { u32 m_Format; u32 m_Output; bool m_Raw; u32 m_SourceGamma; u32 m_OutputGamma; u32 m_Result; };
	// Without raw values, the source gamma replaces the image's own label and the output gamma
	// picks the result: BGRA8 read as sRGB ends as BGRA8 for linear output and as BGRA8_sRGB for
	// sRGB. In raw mode both settings are ignored, so BGR8 marked as sRGB still becomes plain
	// BGRA8. Output type 1 gives Fp32Lum in either mode. BC1 keeps its compressed format, while
	// BC2 and BC3 are unpacked to BGRA8.
	const SCase	cases[] =
	{
		{ CImage::Format_BC3, 4, false, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_BGRA8 },
		{ CImage::Format_BC1_sRGB, 4, false, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_BC1 },
		{ CImage::Format_Fp16RGBA, 4, false, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_Fp16RGBA },
		{ CImage::Format_Fp16Lum, 4, false, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_Fp32Lum },
		{ CImage::Format_BGRA8, 4, false, C::SourceGamma_sRGB, C::OutputGamma_Linear, CImage::Format_BGRA8 },
		{ CImage::Format_BGRA8, 4, false, C::SourceGamma_sRGB, C::OutputGamma_sRGB, CImage::Format_BGRA8_sRGB },
		{ CImage::Format_BGRA8_sRGB, 4, false, C::SourceGamma_Linear, C::OutputGamma_sRGB, CImage::Format_BGRA8_sRGB },
		{ CImage::Format_BGR8, 4, false, C::SourceGamma_sRGB, C::OutputGamma_sRGB, CImage::Format_BGRA8_sRGB },
		{ CImage::Format_BGRA4, 4, false, C::SourceGamma_Auto, C::OutputGamma_sRGB, CImage::Format_BGRA4_sRGB },
		{ CImage::Format_BGRA8_sRGB, 4, true, C::SourceGamma_Linear, C::OutputGamma_Linear, CImage::Format_BGRA8_sRGB },
		{ CImage::Format_BC2_sRGB, 4, true, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_BGRA8_sRGB },
		{ CImage::Format_BGR8, 4, true, C::SourceGamma_sRGB, C::OutputGamma_Linear, CImage::Format_BGRA8 },
		{ CImage::Format_Lum8, 4, true, C::SourceGamma_Auto, C::OutputGamma_sRGB, CImage::Format_BGRA8 },
		{ CImage::Format_BGRA8, 1, true, C::SourceGamma_Auto, C::OutputGamma_Linear, CImage::Format_Fp32Lum },
		{ CImage::Format_BC1, 1, false, C::SourceGamma_sRGB, C::OutputGamma_sRGB, CImage::Format_Fp32Lum },
	};
	for (const SCase &k : cases)
	{
		PutImage("images/a.tst", MakeImage(k.m_Format, 4, 4));
		TRefPtr<C>	desc = NewDesc(nullptr);
		desc->m_OutputType = k.m_Output;
		desc->m_SampleRawValues = k.m_Raw;
		desc->m_SourceGamma = k.m_SourceGamma;
		desc->m_OutputGamma = k.m_OutputGamma;
		// The texture is set last and through the setter, so the build it starts already sees the
		// members assigned above.
		Set(*desc, "TextureResource", CString("images/a.tst"));
		// Flag 4 requests texel sampling; without it the image sampler checked below would report
		// a width of 0.
		desc->AddUsageFlags(4);
		const CImageSurface	&surface = desc->m_Container->m_Surface;
		EXPECT_EQ(surface.m_Format, k.m_Result) << CImage::GetFormatName(k.m_Format) << " raw " << k.m_Raw << " gamma " << k.m_SourceGamma << "/" << k.m_OutputGamma
												<< ": " << CImage::GetFormatName(surface.m_Format);
		EXPECT_EQ(desc->m_ConvertedSurface.m_Format, surface.m_Format);
		EXPECT_EQ(desc->m_Container->m_ImageSampler.Dimensions().x(), 4.0f);
		EXPECT_EQ(Sampler(*desc)->m_Dimensions.x(), 4u);
		desc->RemoveFromFile();
	}
}

TEST_F(ImageResourceTest, GammaOverrideRelabelsThenConverts)
{
	// sRGB 128 is about 0.216 linear: relabelling and converting to linear changes the bytes.
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 4, 4, { 128, 128, 128, 255 }));
	TRefPtr<C>	desc = NewDesc(nullptr);
	desc->m_SampleRawValues = false;
	desc->m_SourceGamma = C::SourceGamma_sRGB;
	Set(*desc, "TextureResource", CString("images/a.tst"));
	desc->AddUsageFlags(4);
	const u8	*linear = desc->m_Container->m_Surface.m_RawData->Data();
	// 0.216 * 255 is about 55; the tolerance of 1 leaves room for rounding in the conversion.
	EXPECT_NEAR(linear[0], 55, 1);
	EXPECT_EQ(linear[3], 255);
	// This edit reloads the image and starts again from the source bytes. sRGB in and sRGB out
	// need no conversion, so 128 returns unchanged instead of being derived from the 55 above.
	Set(*desc, "OutputGamma", u32(C::OutputGamma_sRGB));
	EXPECT_EQ(desc->m_Container->m_Surface.m_Format, u32(CImage::Format_BGRA8_sRGB));
	EXPECT_EQ(desc->m_Container->m_Surface.m_RawData->Data()[0], 128) << "only relabelled";
}

TEST_F(ImageResourceTest, GrayscaleOutputValues)
{
	struct SCase { std::initializer_list<u8> m_Texel; bool m_Raw; u32 m_Src; float m_Value; float m_Tolerance; };
	// Raw mode takes the red channel, so pure green gives 0. Otherwise the density source decides.
	// For the average, the weights 0.212671, 0.71516 and 0.072169 add up to 1 and have a length of
	// about 0.7496; scaled to unit length they add up to 1 / 0.7496 = 1.334, which is what a white
	// texel gives. A single channel is not scaled and stays at 1.
	const SCase	cases[] =
	{
		{ { 0, 0, 255, 0 }, true, C::DensitySrc_RGBA_Average, 1.0f, 0.0f },		// BGRA: red alone
		{ { 0, 255, 0, 0 }, true, C::DensitySrc_RGBA_Average, 0.0f, 0.0f },
		{ { 255, 255, 255, 255 }, false, C::DensitySrc_RGBA_Average, 1.334f, 0.001f },	// the sum of the unit-length weights
		{ { 255, 255, 255, 255 }, false, C::DensitySrc_Green, 1.0f, 0.0f },
	};
	for (const SCase &k : cases)
	{
		PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 2, 2, k.m_Texel));
		TRefPtr<C>	desc = NewDesc(nullptr);
		desc->m_OutputType = C::OutputType_Float;
		desc->m_SampleRawValues = k.m_Raw;
		desc->m_DensitySrc = k.m_Src;
		Set(*desc, "TextureResource", CString("images/a.tst"));
		desc->AddUsageFlags(4);
		const CImageSurface	&surface = desc->m_Container->m_Surface;
		// Asserted instead of expected, because the next check reads the buffer as floats, which
		// makes sense only for this format.
		ASSERT_EQ(surface.m_Format, u32(CImage::Format_Fp32Lum));
		// Index 3 is the last texel of the 2x2 image, so the conversion must have reached the end
		// of the surface.
		EXPECT_NEAR(surface.m_RawData->DataAs<float>()[3], k.m_Value, k.m_Tolerance) << k.m_Raw << " " << k.m_Src;
		desc->RemoveFromFile();
	}
}

// A profile picks a record by name. An empty profile means the first record and is no mistake,
// while an unknown name also falls back to the first but must say so.
TEST_F(ImageResourceTest, DensityRecordsChosenByProfile)
{
	PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
	image->m_DensityRecords = Mem::New<CDensityRecords>();
	ASSERT_TRUE(image->m_DensityRecords->m_Records.Resize(3));
	const char	*names[3] = { "A", "B", "C" };
	for (u32 i = 0; i < 3; ++i)
	{
		CImageDensityData	&r = image->m_DensityRecords->m_Records[i];
		r.m_Name = CStringId(names[i]);
		r.m_Size = CUint2(4, 4);
		ASSERT_TRUE(r.m_PDF.SetupUniform(4, 4, float(i + 1)));
		ASSERT_TRUE(r.m_PDF_O1.SetupUniform(4, 4, float(i + 1)));
	}
	PutImage("images/a.tst", image);
	struct SCase { const char *m_Profile; const char *m_Chosen; bool m_Warns; };
	// "B" is the middle record, so finding it cannot be confused with the fallback to the first.
	const SCase	cases[] = { { "B", "B", false }, { "", "A", false }, { "Z", "A", true } };
	for (const SCase &k : cases)
	{
		QwTest::CScopedCapture	capture;
		TRefPtr<C>	desc = NewDesc(nullptr);
		desc->m_DensityProfile = CString(k.m_Profile);
		Set(*desc, "TextureResource", CString("images/a.tst"));
		desc->AddUsageFlags(8);
		const CImageDensityData	&d = desc->m_Container->m_DensityData;
		EXPECT_EQ(d.m_Name, CStringId(k.m_Chosen)) << k.m_Profile;
		// The lookup must point into the container's own copy of the record, which keeps it valid
		// independently of the image's records.
		EXPECT_EQ(Sampler(*desc)->m_DensityLookup, &d.m_PDF_O1);
		std::vector<std::string>	warnings;
		for (const auto &m : capture->Messages())
		{
			if (m.m_Level == LogLevel_Warning)
				warnings.push_back(m.m_Text);
		}
		if (k.m_Warns)
		{
			const std::string	want = std::string("Cannot find density record \"Z\" in 3 available records. (\"images/a.tst\", \"") + desc->GetPathName().Str() + "\")";
			// Comparing the whole list also checks that the warning appears once, although both
			// the Set and the usage request above can cause a rebuild.
			EXPECT_EQ(warnings, std::vector<std::string>{ want });
		}
		else
			EXPECT_TRUE(warnings.empty()) << k.m_Profile;
		desc->RemoveFromFile();
	}
	EXPECT_EQ(image->m_DensityRecords->m_Records[1].m_PDF_O1.Width(), 4u) << "records are copied, not taken";
}

TEST_F(ImageResourceTest, RuntimeDensityAndTexelSamplingFollowTheFlags)
{
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 8, 8));
	struct SCase { u32 m_Flags; s32 m_Subdiv; bool m_Density; bool m_Texels; u32 m_SubRects; };
	// A 2x2 split gives four rectangles and one density lookup for each, but only when density is
	// requested: flags 4 with the same split give none. A subdivision of 1 makes no atlas, so just
	// the lookup of the full image remains.
	const SCase	cases[] =
	{
		{ 8, 2, true, false, 4 },
		{ 8, 1, true, false, 0 },
		{ 4, 2, false, true, 0 },
		{ 12, 2, true, true, 4 },
	};
	for (const SCase &k : cases)
	{
		TRefPtr<C>	desc = NewDesc();
		desc->m_AtlasSubdiv = CInt2(k.m_Subdiv);
		ASSERT_TRUE(desc->Build());
		desc->AddUsageFlags(k.m_Flags);
		// The references are taken after the usage request, since a rebuild can install another
		// container and leave earlier ones stale.
		const CImageSamplerContainer	&c = *desc->m_Container;
		const CParticleSamplerDescriptor_Image_Default	&s = *Sampler(*desc);
		EXPECT_EQ(!c.m_DensityData.IsEmpty(), k.m_Density) << k.m_Flags;
		EXPECT_EQ(c.m_DensityData.m_SubPDFs_O1.Count(), k.m_SubRects) << k.m_Flags << " subdiv " << k.m_Subdiv;
		EXPECT_EQ(s.m_DensityLookup != nullptr, k.m_Density);
		EXPECT_EQ(s.m_SubRectDensityLookups.Count(), k.m_SubRects);
		EXPECT_EQ(c.m_ImageSampler.Dimensions().x(), k.m_Texels ? 8.0f : 0.0f);
		EXPECT_EQ(s.m_ImageSampler, &c.m_ImageSampler) << "the descriptor points into the current container";
		// The descriptor reports the image size in each row, also where texel sampling is off and
		// the sampler's own width is 0.
		EXPECT_EQ(s.m_Dimensions.x(), 8u);
		EXPECT_TRUE(s.IsConsistent());
		desc->RemoveFromFile();
	}
}

// A listener changes the list while it is being broadcast. First removes itself and adds Second,
// so the loop must cope with entries that vanish and appear in the middle of it.
TEST_F(ImageResourceTest, ListenersMayRemoveThemselvesAndAddOthers)
{
	PutImage("images/a.tst", MakeImage(CImage::Format_BGRA8, 4, 4));
	TRefPtr<C>	desc = NewDesc();
	struct SListeners
	{
		int		m_First = 0;
		int		m_Second = 0;
		C		*m_Desc = nullptr;
		const CImageSamplerContainer	*m_SeenContainer = nullptr;
		const CImageSampler				*m_SeenSampler = nullptr;
		void	First(C *d)
		{
			++m_First;
			// Records what a listener finds during the call, so the test can show that the new
			// container is installed and the sampler descriptor bound to it before anyone is told.
			m_SeenContainer = d->m_Container.Get();
			m_SeenSampler = static_cast<CParticleSamplerDescriptor_Image_Default*>(d->m_SamplerDescriptor.Get())->m_ImageSampler;
			// Removal works with a newly made callback, so callbacks are matched by object and
			// method and not by identity.
			d->m_RebuildListeners.Remove(C::CRebuildListeners::Make<SListeners, &SListeners::First>(this));
			d->m_RebuildListeners.Add(C::CRebuildListeners::Make<SListeners, &SListeners::Second>(this));
		}
		void	Second(C *) { ++m_Second; }
	}	l;
	desc->m_RebuildListeners.Add(C::CRebuildListeners::Make<SListeners, &SListeners::First>(&l));
	ASSERT_TRUE(desc->_RebuildSamplingData(true));
	EXPECT_EQ(l.m_First, 1);
	EXPECT_EQ(l.m_Second, 1) << "added during the broadcast, called in it";
	EXPECT_EQ(l.m_SeenSampler, &l.m_SeenContainer->m_ImageSampler) << "listeners see the rebound descriptor";
	// First must stay at 1 and Second go up to 2, which shows that the changes made during the
	// first broadcast lasted.
	ASSERT_TRUE(desc->_RebuildSamplingData(false));
	EXPECT_EQ(l.m_First, 1);
	EXPECT_EQ(l.m_Second, 2);
}

TEST_F(ImageResourceTest, FailuresLeaveAUsableDescriptor)
{
	// A missing file: the empty image is held and the sampler descriptor refreshed.
	{
		TRefPtr<C>	desc = NewDesc("images/missing.tst");
		ASSERT_TRUE(desc->Build());
		desc->AddUsageFlags(12);
		// The resource pointer is valid but its image is empty. Holding it gives the reload
		// subscription checked below something to attach to.
		ASSERT_TRUE(desc->m_Resource);
		EXPECT_TRUE(desc->m_Resource->Empty());
		EXPECT_EQ(desc->m_Container->m_Surface.m_RawData, nullptr);
		ASSERT_NE(Sampler(*desc), nullptr);
		EXPECT_EQ(Sampler(*desc)->m_Dimensions.x(), 0u);
		EXPECT_TRUE(Sampler(*desc)->IsConsistent());
		EXPECT_EQ(desc->m_Resource->m_OnReloaded.Count(), 1u) << "a later reload of the file fills it";
		desc->RemoveFromFile();
	}
	// A format without a road to the target: logged, empty surface, installed.
	{
		PutImage("images/a.tst", MakeImage(CImage::Format_PVRTC1_RGB4, 8, 8));
		QwTest::CScopedCapture	capture;
		TRefPtr<C>	desc = NewDesc(nullptr);
		desc->m_OutputType = C::OutputType_Float;
		Set(*desc, "TextureResource", CString("images/a.tst"));
		desc->AddUsageFlags(12);
		std::vector<std::string>	errors;
		for (const auto &m : capture->Messages())
		{
			// Filtered by level and class, so unrelated messages do not disturb the exact
			// comparison with one expected error.
			if (m.m_Level == LogLevel_Error && m.m_ClassName == "Particles")
				errors.push_back(m.m_Text);
		}
		EXPECT_EQ(errors, std::vector<std::string>{ "cannot convert top-level surface from format 'PVRTC1_RGB4' to 'Fp32Lum' : unsupported format conversion" });
		EXPECT_EQ(desc->m_Container->m_Surface.m_RawData, nullptr);
		EXPECT_TRUE(desc->m_Container->m_DensityData.IsEmpty());
		EXPECT_EQ(desc->m_Container->m_ImageSampler.Dimensions().x(), 0.0f);
		ASSERT_NE(Sampler(*desc), nullptr);
		// Even after a failed conversion the descriptor must be bound to the sampler of the
		// container now held, not to that of an earlier one.
		EXPECT_EQ(Sampler(*desc)->m_ImageSampler, &desc->m_Container->m_ImageSampler);
		desc->RemoveFromFile();
	}
	// A surface whose buffer is short of its size: the density build fails and says so.
	{
		PImage	image = MakeImage(CImage::Format_BGRA8, 4, 4);
		// A 4x4 image at four bytes per texel needs 64 bytes; 8 are given, so reading the texels
		// for the density cannot succeed.
		image->m_Frames[0].m_Maps[0].m_RawData = CRefCountedMemoryBuffer::Alloc(8, 16);
		PutImage("images/a.tst", image);
		QwTest::CScopedCapture	capture;
		TRefPtr<C>	desc = NewDesc();
		desc->AddUsageFlags(8);
		bool	logged = false;
		const std::string	want = std::string("Failed building density sampling structures. (\"images/a.tst\", \"") + desc->GetPathName().Str() + "\")";
		// Looks for one matching error among the messages and lets others pass, unlike the exact
		// list in the block above.
		for (const auto &m : capture->Messages())
			logged |= m.m_Level == LogLevel_Error && m.m_Text == want;
		EXPECT_TRUE(logged);
		EXPECT_TRUE(Sampler(*desc)->m_DensityLookup == nullptr);
		desc->RemoveFromFile();
	}
}

TEST_F(ImageResourceTest, BakedLookupsOfAContainerServeTheProfileAndDrawAsBuilt)
{
	// An image, and the density a resource without baked records builds for it.
	PImage	image = MakeImage(CImage::Format_BGRA8, 8, 8, { 10, 200, 40, 255, 90, 30, 250, 255, 0, 0, 0, 255, 120, 120, 120, 255, 7 });
	PutImage("images/plain.tst", image);
	TRefPtr<C>	runtime = NewDesc("images/plain.tst");
	runtime->AddUsageFlags(8);
	// A reference into the runtime descriptor's container, so that descriptor must be neither
	// rebuilt nor removed while the reference is in use; it leaves the file at the very end.
	const CImageDensityData	&built = runtime->m_Container->m_DensityData;
	ASSERT_FALSE(built.IsEmpty());

	// A container of the image with two lookups: "A" of another picture, "B" the built one.
	CImageDensityData	lookups[2];
	const PImage	other = MakeImage(CImage::Format_Lum8, 8, 8, { 255, 0, 0, 0, 0, 0, 0, 9 });
	ASSERT_TRUE(lookups[0].Build(CImageSurface(other->m_Frames[0].m_Maps[0], CImage::Format_Lum8), SImageDensitySettings()));
	lookups[0].m_Name = CStringId("A");
	// Works on a copy, so that naming the record "B" leaves the runtime density as it was built.
	ASSERT_TRUE(lookups[1].CopyFrom(built));
	lookups[1].m_Name = CStringId("B");
	const TMemoryView<const CImageDensityData>	view(lookups, 2);
	SImageSaveRange	range;
	// The save range keeps the address of the view, and the view refers to the lookups array, so
	// both have to outlive the FileSave call.
	range.m_Densities = &view;
	// The process id in the name keeps test runs in parallel from overwriting each other's file.
	const std::string	file = (std::filesystem::temp_directory_path() / ("qw_baked_" + std::to_string(getpid()) + ".qwim")).string();
	CImageQWIMCodec	codec;
	CMessageStream	messages;
	ASSERT_TRUE(codec.FileSave(File::DefaultFileSystem(), *image, CString(file.c_str()), true, range, messages));
	const PImage	loaded = codec.FileLoad(File::DefaultFileSystem(), CString(file.c_str()), true, SImageLoadOptions(), messages);
	// Removed before the load result is checked, so a failed load does not leave the file behind.
	std::filesystem::remove(file);
	ASSERT_NE(loaded, nullptr);
	ASSERT_EQ(loaded->m_DensityRecords->m_Records.Count(), 2u);
	PutImage("images/baked.qwim", loaded);

	// Lanes of random numbers, the same for every draw.
	constexpr u32	n = 1000;
	// The random states are filled again on each call, from 1 + i * 7919, so two draws can differ
	// only through the density lookup of the descriptor passed in.
	auto	draw = [&](const C &desc)
	{
		std::vector<u32>	states(n);
		for (u32 i = 0; i < n; ++i)
			states[i] = 1 + i * 7919;
		const CParticleRandomContext	random(nullptr, states.data(), n);
		std::vector<CFloat2>	out(n, CFloat2(-1.0f));
		// A fatal assertion cannot be used here because it returns without a value, and this
		// lambda returns the draws.
		EXPECT_TRUE(Sampler(desc)->SampleDensityField(TStridedMemoryView<CFloat2>(out.data(), n), 0, &random, 0));
		return out;
	};
	const std::vector<CFloat2>	runtimeDraws = draw(*runtime);
	// "B" is the second record, so reaching it proves the choice by name. "A" then shows that the
	// comparison can fail: a different lookup must give different draws from the same random
	// numbers.
	for (const char *profile : { "B", "A" })
	{
		TRefPtr<C>	baked = NewDesc(nullptr);
		baked->m_DensityProfile = CString(profile);
		Set(*baked, "TextureResource", CString("images/baked.qwim"));
		baked->AddUsageFlags(8);
		EXPECT_EQ(baked->m_Container->m_DensityData.m_Name, CStringId(profile));
		const std::vector<CFloat2>	draws = draw(*baked);
		// Compares the text, since == on these pointers would compare addresses.
		if (strcmp(profile, "B") == 0)
		{
			// The floats must match exactly, so saving and loading the lookup may not lose any
			// precision that affects a draw.
			EXPECT_EQ(draws, runtimeDraws) << "the baked lookup draws as the one built at run time";
		}
		else
		{
			EXPECT_NE(draws, runtimeDraws);
		}
		baked->RemoveFromFile();
	}
	runtime->RemoveFromFile();
}
