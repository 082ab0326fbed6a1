// The resource-descriptor base, its remap type indices, the sampler-data node
// base and what every kind repeats (the kinds table), the CPU sampler base,
// post-build, deletion and the default samplers.
#include "samplers_test_support.h"
#include "qw_test_env.h"

#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "hbo_field_properties.h"
#include "hbo_handler.h"
#include "kr_stream.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace QwSamplersTest;

namespace
{
	// Checks the behaviour that sampler-data nodes, resource descriptors and CPU samplers share
	// across kinds. A table with one row per kind drives the tests that create and post-build
	// nodes, load them from a file with missing or wrong descriptors, and write them out and read
	// them back; the other tests pick a few kinds. Class registration is shared by the whole
	// process, so the test that starts the module closes it again, and the test that removes a
	// class puts it back before it ends.
	typedef TRemappableObject<CResourceDescriptor>	CRemap;

	// Field indices count the inherited fields first. With 5 inherited fields, index 6 is own
	// field 1, and index 4 gives null because it belongs to a parent. The index must stay below
	// the inherited and own counts together.
	const HBO::CFieldDefinition	*Field(const HBO::CClassDefinition *def, u32 index)
	{
		return index >= def->InheritedFieldCount() ? def->OwnFields()[index - def->InheritedFieldCount()] : nullptr;
	}
}

TEST_F(SamplersTest, PlainDescriptorHasNoIndexNoSamplerAndIsEquivalentToNothing)
{
	EXPECT_TRUE(CResourceDescriptor::m_ClassDefinition->OwnFields().Empty());
	const TRefPtr<CResourceDescriptor>	desc = m_File->New<CResourceDescriptor>();
	ASSERT_NE(desc, nullptr);
	// The plain base class has no place among the remappable kinds, so it reports the invalid
	// index.
	EXPECT_EQ(desc->RemapTypeIndex(), kInvalidIndex);
	EXPECT_EQ(desc->SamplerDescriptor(), nullptr);
	// The base answers false even for the object itself, so equivalence must not be taken for
	// identity.
	EXPECT_FALSE(desc->IsEquivalent(desc.Get()));
	EXPECT_FALSE(desc->IsBuilt());
	desc->AddUsageFlags(7);
	EXPECT_TRUE(desc->Build());
	// Building a second time succeeds too; callers need not ask IsBuilt first.
	EXPECT_TRUE(desc->Build());
	EXPECT_TRUE(desc->IsBuilt());
}

TEST(SamplersBoot, RemapIndicesFollowTheRegistrationOrderAndGoBackAtShutdown)
{
	// Holds the functions, not their results, because the same indices are read once while the
	// module runs and once after it has stopped. The position in the list is the expected index,
	// which puts Image at 4.
	const std::vector<std::function<u32()>>	indices =
	{
		&CResourceDescriptor_Curve::ClassRemapTypeIndex, &CResourceDescriptor_DoubleCurve::ClassRemapTypeIndex,
		&CResourceDescriptor_Shape::ClassRemapTypeIndex, &CResourceDescriptor_AnimTrack::ClassRemapTypeIndex,
		&CResourceDescriptor_Image::ClassRemapTypeIndex, &CResourceDescriptor_ImageAtlas::ClassRemapTypeIndex,
		&CResourceDescriptor_VectorField::ClassRemapTypeIndex, &CResourceDescriptor_Audio::ClassRemapTypeIndex,
		&CResourceDescriptor_Text::ClassRemapTypeIndex, &CResourceDescriptor_EventStream::ClassRemapTypeIndex,
		&CResourceDescriptor_Grid::ClassRemapTypeIndex,
	};
	{
		// Lives only in this inner block. Its end shuts the module down, and the checks after the
		// block see the state that leaves behind.
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		for (u32 i = 0; i < indices.size(); ++i)
			EXPECT_EQ(indices[i](), i);
		EXPECT_EQ(CRemap::RemapTypeCount(), 11u);
		// Objects copy their class's index.
		CScratchFile	file;
		// The scratch file is declared after the scope and so is destroyed before it, while the
		// classes are still registered.
		EXPECT_EQ(file.New<CResourceDescriptor_Image>()->RemapTypeIndex(), 4u);
		for (u32 code = 14; code <= 23; ++code)
			EXPECT_NE(CParticleNodeSamplerData::DefaultSampler(code), nullptr) << code;
	}
	// Shutdown has to reset each class index as well as the count, or a later start would find
	// stale numbers.
	for (const std::function<u32()> &index : indices)
		EXPECT_EQ(index(), kInvalidIndex);
	EXPECT_EQ(CRemap::RemapTypeCount(), 0u);
	for (u32 code = 14; code <= 23; ++code)
		EXPECT_EQ(CParticleNodeSamplerData::DefaultSampler(code), nullptr) << code;
}

TEST_F(SamplersTest, NodeBaseDeclaresItsTwoFieldsAndHidesTheStageFields)
{
	const HBO::CClassDefinition	*def = CParticleNodeSamplerData::m_ClassDefinition;
	ASSERT_EQ(def->OwnFields().Count(), 2u);
	// The inherited count sums up the whole chain of parents. Field relies on this when it turns
	// an index into a position among the own fields.
	EXPECT_EQ(def->InheritedFieldCount(), CParticleNode::m_ClassDefinition->InheritedFieldCount() + CParticleNode::m_ClassDefinition->OwnFields().Count());
	const HBO::CFieldDefinition	*never = Field(def, CParticleNodeSamplerData::NeverOptimizeFieldIndex());
	const HBO::CFieldDefinition	*desc = Field(def, CParticleNodeSamplerData::ResourceDescFieldIndex());
	ASSERT_NE(never, nullptr);
	ASSERT_NE(desc, nullptr);
	EXPECT_STREQ(never->Name(), "NeverOptimize");
	EXPECT_STREQ(never->Category(), "General");
	EXPECT_STREQ(never->Properties().m_Description,
				 "When enabled, the graph optimizer will not perform static-resource optimizations.\n(skips CFL & ICB passes for this resource)");
	EXPECT_STREQ(desc->Name(), "ResourceDesc");
	EXPECT_STREQ(desc->Category(), "Internal");
	EXPECT_EQ(desc->Type().Word(), 19u);
	// The kinds declare nothing of their own.
	EXPECT_TRUE(CParticleNodeSamplerData_Grid::m_ClassDefinition->OwnFields().Empty());

	const TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->_ExecStageState(), 2u);
	EXPECT_EQ(node->_ExecFrequencyState(), 2u);
	EXPECT_FALSE(node->m_NeverOptimize);
	// Either field marks the content hash dirty.
	node->GetHash();
	// GetHash runs before each of the two writes, so that a dirty hash afterwards comes from that
	// write and not from creating the node or from the write before.
	const bool	on = true;
	ASSERT_TRUE(node->SetField(CParticleNodeSamplerData::NeverOptimizeFieldIndex(), &on));
	EXPECT_TRUE(node->IsHashDirty());
	node->GetHash();
	// An empty link value clears the descriptor. The hash must become dirty for that as well, not
	// just for a new descriptor.
	const HBO::PLinkValue	none;
	ASSERT_TRUE(node->SetField(CParticleNodeSamplerData::ResourceDescFieldIndex(), &none));
	EXPECT_TRUE(node->IsHashDirty());
}

namespace
{
	// What one kind is expected to report, together with the functions that create its node and
	// read its cache, so that one loop can test kinds of different types.
	struct SKindRow
	{
		const char	*m_Class;
		const char	*m_Title;
		const char	*m_Keywords;
		// Not unique: Curve and DoubleCurve both have 14, so a row cannot be found by its data
		// type.
		u32			m_DataType;
		std::function<PParticleNodeSamplerData(CParticleNodeGraph*)>	m_Create;
		// The cached sampler, or none for the kinds without one.
		std::function<CParticleSamplerCPU*(CParticleNodeSamplerData*)>	m_Cached;
		// The flags expected on the cached sampler right after the first post-build. Rows without
		// a cache hold 0 here, which is not checked.
		u32			m_UsageFlags;
	};

	// Fills a row for a node type that has an m_CachedSampler member. The cache function casts
	// without a check, so it may only be given a node made by the same row.
	template<typename _Node>
	SKindRow	Row(const char *cls, const char *title, const char *keywords, u32 dataType, bool cached, u32 usage)
	{
		// The typed pointer is a temporary that lives until the base pointer has been made from
		// it, so the node is held throughout. A failed creation comes out as a null base pointer.
		SKindRow	row{ cls, title, keywords, dataType, [](CParticleNodeGraph *g) { return PParticleNodeSamplerData(_Node::CreateNode(g).Get()); }, nullptr, usage };
		if (cached)
			row.m_Cached = [](CParticleNodeSamplerData *n) -> CParticleSamplerCPU* { return static_cast<_Node*>(n)->m_CachedSampler.Get(); };
		return row;
	}

	// Row compiles its access to m_CachedSampler even when "cached" is false, since that is tested
	// at run time. A node type without the member needs this version, which never names it.
	struct SNoCache
	{
		template<typename _Node>
		static SKindRow	Row(const char *cls, const char *title, const char *keywords, u32 dataType)
		{
			return SKindRow{ cls, title, keywords, dataType, [](CParticleNodeGraph *g) { return PParticleNodeSamplerData(_Node::CreateNode(g).Get()); }, nullptr, 0 };
		}
	};

	// The order matters to the round-trip test: it creates the nodes in this order and takes the
	// first node of the graph for its flag.
	std::vector<SKindRow>	KindRows()
	{
		return
		{
			Row<CParticleNodeSamplerData_AnimTrack>("CParticleNodeSamplerData_AnimTrack", "AnimTrack", "sampler data anim track animtrack spline", 22, true, 0),
			SNoCache::Row<CParticleNodeSamplerData_Audio>("CParticleNodeSamplerData_Audio", "Audio", "sampler data audio sound spectrum waveform", 18),
			Row<CParticleNodeSamplerData_Curve>("CParticleNodeSamplerData_Curve", "Curve", "sampler data curve", 14, true, 7),
			Row<CParticleNodeSamplerData_DoubleCurve>("CParticleNodeSamplerData_DoubleCurve", "DoubleCurve", "sampler data double curve doublecurve", 14, true, 0),
			Row<CParticleNodeSamplerData_EventStream>("CParticleNodeSamplerData_EventStream", "EventStream", "sampler data event stream", 23, true, 0),
			Row<CParticleNodeSamplerData_Grid>("CParticleNodeSamplerData_Grid", "Grid", "sampler data grid array", 20, true, 0),
			Row<CParticleNodeSamplerData_Image>("CParticleNodeSamplerData_Image", "Image", "sampler data texture image", 16, true, 12),
			Row<CParticleNodeSamplerData_ImageAtlas>("CParticleNodeSamplerData_ImageAtlas", "ImageAtlas", "sampler data atlas texture image atlas", 17, true, 0),
			Row<CParticleNodeSamplerData_Shape>("CParticleNodeSamplerData_Shape", "Shape Sphere", "sampler data shape geometry box sphere ellipsoid cylinder capsule cone mesh", 15, true, 0),
			SNoCache::Row<CParticleNodeSamplerData_Text>("CParticleNodeSamplerData_Text", "Text", "sampler data text", 21),
			Row<CParticleNodeSamplerData_VectorField>("CParticleNodeSamplerData_VectorField", "VectorField", "sampler data turbulence vectorfield", 19, true, 0),
		};
	}
}

TEST_F(SamplersTest, EveryKindIsCreatedBuiltAndPostBuiltAlike)
{
	for (const SKindRow &row : KindRows())
	{
		SCOPED_TRACE(row.m_Class);
		const PParticleNodeSamplerData	node = row.m_Create(m_Graph.Get());
		ASSERT_NE(node, nullptr);
		EXPECT_STREQ(node->HandlerName().Data(), row.m_Class);
		EXPECT_EQ(Utf8(node->Title()), row.m_Title);
		EXPECT_TRUE(node->Documentation().Empty());
		EXPECT_EQ(Keywords(*node), row.m_Keywords);
		EXPECT_EQ(node->SamplerDataType(), row.m_DataType);
		// The way back from a descriptor to the node that links it. With several nodes in the same
		// graph, it must find this one.
		EXPECT_EQ(CParticleNodeSamplerData::FindReferencingNode(node->m_ResourceDesc.Get()), node.Get());
		// In the graph, built with its descriptor, one visible output "Data".
		EXPECT_TRUE(node->IsBuilt());
		ASSERT_NE(node->m_ResourceDesc.Get(), nullptr);
		EXPECT_TRUE(node->m_ResourceDesc->IsBuilt());
		EXPECT_EQ(node->m_ResourceDesc->File(), m_File->Get());
		// The new node is appended, so it is the last one however many earlier rows have left
		// nodes in the graph.
		EXPECT_EQ(m_Graph->Node(m_Graph->NodeCount() - 1), node.Get());
		EXPECT_EQ(node->InputPinCount(), 0u);
		ASSERT_EQ(node->OutputPinCount(), 1u);
		EXPECT_EQ(node->OutputPin(0)->SelfName(), CString("Data"));
		EXPECT_EQ(s32(node->OutputPin(0)->Type()), s32(row.m_DataType));
		EXPECT_TRUE(node->OutputPin(0)->Visible());

		// Also called for the kinds without a cache; for those it only has to run without trouble
		// before the loop moves on.
		node->PostBuild();
		if (!row.m_Cached)
			continue;
		CParticleSamplerCPU	*cached = row.m_Cached(node.Get());
		ASSERT_NE(cached, nullptr);
		EXPECT_EQ(cached->ResourceDescriptor(), node->m_ResourceDesc.Get());
		EXPECT_EQ(cached->Updater(), nullptr);
		// This sampler is made from the node's descriptor and not from a declaration entry, so it
		// has no index.
		EXPECT_EQ(cached->SamplerIndex(), kInvalidIndex);
		EXPECT_EQ(cached->UsageFlags(), row.m_UsageFlags);
		// A second post-build keeps it, even after the descriptor changed;
		// unlinking drops it.
		node->m_ResourceDesc->AddUsageFlags(1);
		node->PostBuild();
		// The same pointer is expected back, so a change of the descriptor's usage flags does not
		// renew the cache. Code that needs a new sampler has to drop the old one first.
		EXPECT_EQ(row.m_Cached(node.Get()), cached);
		node->Unlink();
		// The local reference still holds the node after Unlink, so its cache can be read here.
		EXPECT_EQ(row.m_Cached(node.Get()), nullptr);
	}
}

TEST_F(SamplersTest, WithoutItsDescriptorANodeFailsToBuildAndItsAccessorAsserts)
{
	// Made directly in the file and not with CreateNode, which is why it has no descriptor.
	const TRefPtr<CParticleNodeSamplerData_AnimTrack>	node = m_File->New<CParticleNodeSamplerData_AnimTrack>();
	ASSERT_NE(node, nullptr);
	EXPECT_FALSE(node->Build());
	node->PostBuild();
	EXPECT_EQ(node->m_CachedSampler, nullptr);
	{
		CAssertCatcher	asserts;
		EXPECT_EQ(node->ResourceDesc_AnimTrack(), nullptr);
		// A descriptor of another kind is no better.
		const HBO::PLinkValue	image(m_File->New<CResourceDescriptor_Image>().Get());
		// The field accepts a descriptor of any of these kinds; the check of the kind comes later,
		// in the accessor and in the build.
		ASSERT_TRUE(node->SetField(CParticleNodeSamplerData::ResourceDescFieldIndex(), &image));
		EXPECT_EQ(node->ResourceDesc_AnimTrack(), nullptr);
		// One assertion for each accessor call and none from SetField. A descriptor of the wrong
		// kind gives the same text as a missing one, because the accessor ends up with null in
		// both cases.
		EXPECT_EQ(asserts.Caught(), std::vector<std::string>({ "desc != null", "desc != null" }));
	}
	EXPECT_EQ(CParticleNodeSamplerData_AnimTrack::CreateNode(nullptr), nullptr);
	EXPECT_EQ(CParticleNodeSamplerData::FindReferencingNode(nullptr), nullptr);
	// The graph is a valid object, but no sampler node links it as its descriptor.
	EXPECT_EQ(CParticleNodeSamplerData::FindReferencingNode(m_Graph.Get()), nullptr);
}

// A file alone never reaches the accessors' assertion: a node it leaves
// without a descriptor, or with one of another kind, is hashed, post-built
// and checked quietly, and its build is refused with an error naming it.
TEST_F(SamplersTest, AFileWithoutTheKindsDescriptorIsRefusedAtBuild)
{
	// Collected apart because the text lists the graph's nodes first and the blocks of the objects
	// after it, while the loop produces both together.
	std::string	nodes, objects;
	u32			uid = 0x100;
	for (const SKindRow &row : KindRows())
	{
		// The wrong descriptor is a curve, except for the Curve node, where that would be the
		// right one; it gets a shape. DoubleCurve does get the plain curve: sharing the data type
		// 14 is not enough to be accepted.
		const bool	curve = std::string(row.m_Class) == "CParticleNodeSamplerData_Curve";
		char	line[256];
		// Writes three objects: a bare node, a node with a link, and the descriptor it links to.
		// The first row uses $00000100, $00000101 and $00000102, the next one starts at $00000110.
		// The whole must fit the buffer, as snprintf would cut the text off in the middle of a
		// block.
		snprintf(line, sizeof(line), "%s\t$%08X\n{\n}\n%s\t$%08X\n{\n\tResourceDesc = \"$%08X\";\n}\n%s\t$%08X\n{\n}\n",
				 row.m_Class, uid, row.m_Class, uid + 1, uid + 2, curve ? "CResourceDescriptor_Shape" : "CResourceDescriptor_Curve", uid + 2);
		objects += line;
		snprintf(line, sizeof(line), "\t\t\"$%08X\",\n\t\t\"$%08X\",\n", uid, uid + 1);
		nodes += line;
		uid += 0x10;
	}
	const std::string	text = "Version = 2.0.0.1;\nCParticleNodeGraph\t$00000001\n{\n\tNodes = {\n" + nodes + "\t};\n}\n" + objects;
	// The text is a named local that outlives the stream, so the bytes handed over here stay valid
	// during loading.
	CConstMemoryStream	stream(text.data(), u32(text.size()));
	CMessageStream		messages;
	QwTest::CScopedCapture	capture;
	PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fx/no_desc.qwfx"), false, &messages);
	ASSERT_NE(file, nullptr);
	u32	checked = 0;
	{
		// Covers hashing, post-build, resource check and build of each node; the list is checked
		// once, at the end of the block.
		const CAssertCatcher	asserts;
		for (const PBaseObject &o : file->Objects())
		{
			// The file also holds the graph and the descriptors; the cast gives null for those and
			// the loop passes over them.
			CParticleNodeSamplerData	*node = HBO::Cast<CParticleNodeSamplerData>(o.Get());
			if (node == nullptr)
				continue;
			SCOPED_TRACE(node->GetPathName().Str());
			node->GetHash();
			node->PostBuild();
			CCompilerMessageStream	compiler;
			node->_CheckResource(compiler);
			EXPECT_FALSE(node->Build());
			// The path name ties the message to this node. The search runs over the captured
			// texts, where the errors of other nodes may stand too.
			const std::string	error = "Sampler node \"" + std::string(node->GetPathName().Str()) + "\" (" + node->HandlerName().Str() + ") holds no descriptor of its kind";
			const std::vector<std::string>	texts = capture->Texts();
			EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(error) != std::string::npos; })) << error;
			++checked;
		}
		EXPECT_TRUE(asserts.Caught().empty());
	}
	// Eleven kinds with two nodes each. The count makes sure that the loader kept the broken
	// nodes, since a loop over no nodes would pass unnoticed.
	EXPECT_EQ(checked, 22u);
	file->Unload();
}

TEST_F(SamplersTest, CreateNodeWithoutItsDescriptorClassLeavesNothing)
{
	// Both counts are taken before the class goes away, so they show whether the failed creation
	// left an object or a graph entry behind.
	const u32	objects = HBO::CInternals::LiveObjectCount();
	const u32	nodes = m_Graph->NodeCount();
	// Changes state that later tests depend on. Up to the call of Register there are only EXPECT
	// checks, which do not leave the test, so the class comes back even when one of them fails.
	TResourceDescriptorRegistration<CResourceDescriptor_Text>::Unregister();
	{
		CAssertCatcher	asserts;
		EXPECT_EQ(CParticleNodeSamplerData_Text::CreateNode(m_Graph.Get()), nullptr);
		EXPECT_EQ(asserts.Caught(), std::vector<std::string>({ "HBO handler invoked without prior call to RegisterHandler() !" }));
	}
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), objects);
	EXPECT_EQ(m_Graph->NodeCount(), nodes);
	ASSERT_TRUE(TResourceDescriptorRegistration<CResourceDescriptor_Text>::Register());
	// Creation works again after the class is registered anew, so the failed attempt did no
	// lasting harm to the graph or the node class.
	EXPECT_NE(CParticleNodeSamplerData_Text::CreateNode(m_Graph.Get()), nullptr);
}

TEST_F(SamplersTest, DeletingANodeTakesItsDescriptorUnlessADeclarationOrCacheLinksIt)
{
	// Makes an object that links the given descriptor and returns it, so that the link lasts while
	// the node is deleted.
	typedef std::function<PBaseObject(CScratchFile&, CResourceDescriptor*)>	FKeeper;
	// Sets the link by field name, because the keepers are of different classes. The returned
	// reference is taken while the caller's temporary still holds the new object.
	auto	link = [](CBaseObject *o, const char *field, CResourceDescriptor *d)
	{
		const HBO::PLinkValue	value(d);
		EXPECT_TRUE(o->SetField(o->FindFieldIndex(field), &value));
		return PBaseObject(o);
	};
	// A link from another sampler node does not save the descriptor; a link from a declaration or
	// a compile cache does. The first row's null keeper becomes an empty function, which the loop
	// tests before calling.
	const struct { const char *m_Name; FKeeper m_Keeper; bool m_Kept; }	cases[] =
	{
		{ "nothing", nullptr, false },
		{ "another node", [&](CScratchFile &f, CResourceDescriptor *d) { return link(f.New<CParticleNodeSamplerData_Image>().Get(), "ResourceDesc", d); }, false },
		{ "an attribute sampler", [&](CScratchFile &f, CResourceDescriptor *d) { return link(f.New<CParticleAttributeSamplerDeclaration>().Get(), "AttribSamplerDefaultValue", d); }, true },
		{ "a cached attribute sampler", [&](CScratchFile &f, CResourceDescriptor *d) { return link(f.New<CLayerCompileCacheAttribSampler>().Get(), "AttrDefaultDefinition", d); }, true },
		{ "a cached sampler", [&](CScratchFile &f, CResourceDescriptor *d) { return link(f.New<CLayerCompileCacheSampler>().Get(), "Sampler", d); }, true },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const TRefPtr<CParticleNodeSamplerData_Image>	node = CParticleNodeSamplerData_Image::CreateNode(m_Graph.Get());
		ASSERT_NE(node, nullptr);
		// The descriptor and the pin are held by references of their own, so both can still be
		// asked for their file after DeleteNode.
		const PResourceDescriptor	desc(node->m_ResourceDesc.Get());
		const PBaseObject			keeper = c.m_Keeper ? c.m_Keeper(*m_File, desc.Get()) : PBaseObject();
		const PParticleNodePinOut	pin(node->OutputPin(0));
		node->DeleteNode();
		EXPECT_EQ(node->File(), nullptr);
		EXPECT_EQ(pin->File(), nullptr);
		// Having no file means that the descriptor was removed from it; the reference here only
		// keeps the object itself alive.
		EXPECT_EQ(desc->File() != nullptr, c.m_Kept);
		// Ends the keeper's link before the next case starts with a new node and descriptor.
		if (keeper != nullptr)
			keeper->Unlink();
	}
}

TEST_F(SamplersTest, DefaultSamplersExistForTheTenSamplerDataTypesOnly)
{
	// 13 and 24 are the codes just outside the range 14 to 23. The largest 32-bit value shows that
	// the lookup also holds for codes far beyond it.
	EXPECT_EQ(CParticleNodeSamplerData::DefaultSampler(13), nullptr);
	EXPECT_EQ(CParticleNodeSamplerData::DefaultSampler(24), nullptr);
	EXPECT_EQ(CParticleNodeSamplerData::DefaultSampler(0xFFFFFFFFu), nullptr);
	for (u32 code = 14; code <= 23; ++code)
	{
		const CParticleSamplerCPU	*sampler = CParticleNodeSamplerData::DefaultSampler(code);
		ASSERT_NE(sampler, nullptr) << code;
		// Default samplers stand on their own: whatever they answer comes from their own sampler
		// descriptor and not from a resource.
		EXPECT_EQ(sampler->ResourceDescriptor(), nullptr);
		// The inline curve, shape, atlas and audio samplers answer with their
		// own descriptors (a placeholder curve, an empty mesh, an empty atlas,
		// the master channel).
		const u32	ownKind = code == 14 ? CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID() :
							  code == 15 ? CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID() :
							  code == 17 ? CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID() :
							  code == 18 ? CParticleSamplerDescriptor_Audio_Default::ClassSamplerKindID() : kInvalidIndex;
		// An invalid index means that the code is not one of the four handled here, 14, 15, 17 and
		// 18; the branches below take the others.
		if (ownKind != kInvalidIndex)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr) << code;
			EXPECT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), ownKind) << code;
		}
		// The inline image sampler without image answers 1 x 1 and samples nothing.
		else if (code == 16)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			// The kind is asserted before the cast on the next line, which checks nothing itself.
			// The grid and event-stream branches keep the same order.
			ASSERT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_Image_Default::ClassSamplerKindID());
			EXPECT_EQ(static_cast<const CParticleSamplerDescriptor_Image_Default*>(sampler->SamplerDescriptor())->m_Dimensions, CUint2(1, 1));
		}
		else if (code == 20)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			ASSERT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_Grid_Default::ClassSamplerKindID());
			EXPECT_FALSE(static_cast<const CParticleSamplerDescriptor_Grid_Default*>(sampler->SamplerDescriptor())->HasData());
		}
		else if (code == 22)
		{
			// The inline anim-track sampler: its own descriptor, without tracks.
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			EXPECT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_AnimTrack_Default::ClassSamplerKindID());
		}
		// The inline text sampler lays out its (empty) text; the inline event
		// stream has an empty list of events.
		else if (code == 21)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			EXPECT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_Text_Default::SamplerKindID());
		}
		else if (code == 23)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			ASSERT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_EventStream_Default::ClassSamplerKindID());
			EXPECT_EQ(static_cast<const CParticleSamplerDescriptor_EventStream_Default*>(sampler->SamplerDescriptor())->m_TimeCount, 0u);
		}
		// The inline vector-field sampler: its own grid descriptor, empty
		// without a field.
		else if (code == 19)
		{
			ASSERT_NE(sampler->SamplerDescriptor(), nullptr);
			EXPECT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_VectorField_Default::SamplerKindID());
			// Here the sampler itself is cast, not its descriptor, so the cast rests on code 19
			// having this sampler class.
			EXPECT_TRUE(static_cast<const CParticleSamplerCPU_Turbulence*>(sampler)->Empty());
		}
		else
			EXPECT_EQ(sampler->SamplerDescriptor(), nullptr) << code;
		EXPECT_EQ(sampler->SamplerIndex(), kInvalidIndex);
	}
}

TEST_F(SamplersTest, SamplerDescriptorIsTheOwnOneElseTheResourcesElseNone)
{
	const PResourceDescriptor_Curve	curve = m_File->New<CResourceDescriptor_Curve>();
	const PParticleSamplerCPU_Curve	sampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, curve.Get(), 3, 7);
	ASSERT_NE(sampler, nullptr);
	// Neither the sampler nor its resource has a descriptor yet, so the answer is null.
	EXPECT_EQ(sampler->SamplerDescriptor(), nullptr);
	const PParticleSamplerDescriptor	shared = Mem::New<CParticleSamplerDescriptor>(5u);
	curve->m_SamplerDescriptor = shared;
	// The sampler was made before the resource got its descriptor and still returns it, so the
	// resource is asked at each call and not just at creation.
	EXPECT_EQ(sampler->SamplerDescriptor(), shared.Get());
	sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor>(6u);
	// Both now have one: 6 on the sampler and 5 on the resource. The sampler's own wins.
	EXPECT_EQ(sampler->SamplerDescriptor()->SamplerKindID(), 6u);

	// From a declaration entry: its definition when it is of the kind.
	SParticleDeclaration::SSampler	entry(CStringId("s"), curve.Get());
	entry.m_UsageFlags = 2;
	PParticleSamplerCPU	made;
	// The result comes back through the first argument. The index is the 1 passed here, while the
	// usage flags are taken from the entry.
	CParticleSamplerCPU_Curve::Create(made, nullptr, 1, entry, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->ResourceDescriptor(), curve.Get());
	EXPECT_EQ(made->UsageFlags(), 2u);
	EXPECT_EQ(made->SamplerIndex(), 1u);
	// The same entry, whose definition is a curve, is given to the shape sampler. A sampler is
	// still made, but without a resource, and it replaces the curve sampler held in "made".
	CParticleSamplerCPU_Shape::Create(made, nullptr, 1, entry, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->ResourceDescriptor(), nullptr);
}

TEST(SamplersIds, NextUniqueIDReturnsThePreviousValue)
{
	// Two separate statements fix the order of the calls. The difference is exactly 1 only if
	// nothing else takes an id in between.
	const u32	a = Nodegraph::NextUniqueID();
	const u32	b = Nodegraph::NextUniqueID();
	EXPECT_EQ(b, a + 1);
}

TEST_F(SamplersTest, NodesAndDescriptorsRoundTripInBothEncodings)
{
	for (const SKindRow &row : KindRows())
		ASSERT_NE(row.m_Create(m_Graph.Get()), nullptr) << row.m_Class;
	CParticleNodeSamplerData	*first = HBO::Cast<CParticleNodeSamplerData>(m_Graph->Node(0));
	ASSERT_NE(first, nullptr);
	const bool	on = true;
	// Only node 0 gets the flag, so the comparison with i == 0 below shows both that the value
	// survives and that the other nodes keep their default.
	ASSERT_TRUE(first->SetField(CParticleNodeSamplerData::NeverOptimizeFieldIndex(), &on));
	for (bool binary : { false, true })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		// Each pass writes the same source file and loads the result as a new one, so the second
		// encoding does not depend on the first.
		const PBaseObjectFile	loaded = LoadFile(WriteFile(m_File->Get(), binary), binary ? "tests/samplers_back.qwb" : "tests/samplers_back.qwfx");
		ASSERT_NE(loaded, nullptr);
		const CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(loaded->FindFirstObjectOfClass(CParticleNodeGraph::m_Handler).Get());
		ASSERT_NE(graph, nullptr);
		// Asserted before the loop, which uses one index for both graphs and relies on the nodes
		// keeping their order.
		ASSERT_EQ(graph->NodeCount(), m_Graph->NodeCount());
		for (u32 i = 0; i < graph->NodeCount(); ++i)
		{
			const CParticleNodeSamplerData	*before = HBO::Cast<CParticleNodeSamplerData>(m_Graph->Node(i));
			const CParticleNodeSamplerData	*after = HBO::Cast<CParticleNodeSamplerData>(graph->Node(i));
			ASSERT_NE(after, nullptr);
			EXPECT_EQ(after->HandlerName(), before->HandlerName());
			EXPECT_EQ(after->m_NeverOptimize, i == 0);
			ASSERT_NE(after->ResourceDesc(), nullptr);
			EXPECT_EQ(after->ResourceDesc()->HandlerName(), before->ResourceDesc()->HandlerName());
			// Both objects live in the same run, so the index each takes from its class must
			// agree.
			EXPECT_EQ(after->ResourceDesc()->RemapTypeIndex(), before->ResourceDesc()->RemapTypeIndex());
			ASSERT_EQ(after->OutputPinCount(), 1u);
			// The pin comes from the loaded data and the data type from the node's class; the two
			// have to match after loading as they do after creation.
			EXPECT_EQ(s32(after->OutputPin(0)->Type()), s32(after->SamplerDataType()));
		}
		loaded->Unload();
	}
}
