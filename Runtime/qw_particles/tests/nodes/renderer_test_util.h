// What the renderer tests share: a material file built in the default
// context (its features, their exports and descriptions in the same file,
// which is also their interface file: it holds the interface listing the
// features), and a renderer node reading it.
#pragma once

#include "nodes_test_util.h"
#include "ps_nodegraph_nodes_render.h"

#include <initializer_list>

namespace QwNodesTest
{
	struct SExportSpec
	{
		const char		*m_Name;
		T::EDataType	m_Type;
		s32				m_InputType = CParticleNodeTemplateExport::InputType_Property;
		const char		*m_Category = "General";
		bool			m_VisibleByDefault = true;
	};

	class CMaterialFile
	{
	public:
		explicit CMaterialFile(const char *path = "tests/materials/m.qwma") : m_File(path), m_Path(path)
		{
			m_Material = m_File.New<CParticleRendererMaterial>();
			m_Interface = m_File.New<CEngineRendererInterface>();
		}
		~CMaterialFile() { m_Material = nullptr; m_Interface = nullptr; }

		CParticleRendererMaterial	*Material() const { return m_Material.Get(); }
		CBaseObjectFile				*File() const { return m_File.Get(); }
		const char					*Path() const { return m_Path; }

		PParticleNodeTemplateExport	NewExport(const SExportSpec &spec)
		{
			PParticleNodeTemplateExport	e = m_File.New<CParticleNodeTemplateExport>();
			e->m_ExportedName = CString(spec.m_Name);
			e->m_ExportedType = spec.m_Type;
			e->m_InputType = CParticleNodeTemplateExport::EInputType(spec.m_InputType);
			e->m_VisibleByDefault = spec.m_VisibleByDefault;
			if (spec.m_Category != nullptr)
				e->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(spec.m_Category));
			return e;
		}

		// A feature (with a bool toggle export named after it when optional), its
		// description appended to the material (listeners called).
		PParticleRendererFeatureDesc	AddFeature(const char *name, bool mandatory, bool enabledByDefault, std::initializer_list<SExportSpec> properties)
		{
			PParticleRendererFeature	feature = m_File.New<CParticleRendererFeature>();
			feature->m_FeatureName = CString(name);
			if (!mandatory)
				feature->m_Feature = NewExport(SExportSpec{ name, T::DataType_Bool }).Get();
			for (const SExportSpec &spec : properties)
				feature->m_Properties.PushBack(NewExport(spec).Get());
			m_Features.push_back(feature);
			m_Interface->m_RendererFeatures.PushBack(feature.Get());
			PParticleRendererFeatureDesc	desc = m_File.New<CParticleRendererFeatureDesc>();
			desc->m_RendererInterfacePath = CString(m_Path);
			desc->m_RendererFeatureName = CString(name);
			desc->m_Mandatory = mandatory;
			desc->m_EnabledByDefault = enabledByDefault;
			desc->Resolve();
			AppendDesc(desc.Get());
			return desc;
		}

		void	AppendDesc(CParticleRendererFeatureDesc *desc)
		{
			HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	list;
			for (const auto &link : m_Material->m_RendererFeatures)
				list.PushBack(link);
			list.PushBack(desc);
			EXPECT_TRUE(Set(m_Material.Get(), "RendererFeatures", list));
		}

		CParticleRendererFeature	*Feature(size_t i) const { return m_Features[i].Get(); }

	private:
		CScratchFile							m_File;
		const char								*m_Path;
		PParticleRendererMaterial				m_Material;
		PEngineRendererInterface				m_Interface;
		std::vector<PParticleRendererFeature>	m_Features;
	};

	// "Name:type" per input pin (see PinNames).
	inline std::vector<std::string>	Inputs(const CParticleNode *node) { return PinNames(node, true); }

	class RendererTest : public NodesTest
	{
	protected:
		// A renderer node of the test graph using the material.
		template<typename _Node = CParticleNodeRendererBillboard>
		TRefPtr<_Node>	NewRenderer(const char *materialPath)
		{
			TRefPtr<_Node>	node = _Node::CreateInGraph(m_Graph.Get());
			EXPECT_NE(node, nullptr);
			if (node != nullptr && materialPath != nullptr)
			{
				EXPECT_TRUE(Set(node.Get(), "Material", CString(materialPath)));
			}
			return node;
		}
		void	Feed(CParticleNode *target, const char *input)
		{
			PParticleNode	source = m_File->NewNode(m_Graph.Get(), {}, { { "o", T::DataType_Float } });
			ASSERT_TRUE(Connect(source.Get(), 0, target, target->FindInputPinIndex(input)));
		}
	};
}
