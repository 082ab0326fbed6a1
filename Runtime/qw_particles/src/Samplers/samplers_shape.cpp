// The Shape sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_shape.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"
#include "samplers_node_internal.h"

#include "hbo_class_definition.h"
#include "kr_checksum.h"
#include "cp_message_stream.h"

#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Shape::CParticleNodeSamplerData_Shape() {}
	CParticleNodeSamplerData_Shape::~CParticleNodeSamplerData_Shape() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Shape::BuildClassDefinition(CParticleNodeSamplerData_Shape *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Shape>("CParticleNodeSamplerData_Shape");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Shape)

	CStringUnicode	CParticleNodeSamplerData_Shape::Title() const
	{
		static const wchar_t	*const kTitles[7] = { L"Shape Box", L"Shape Sphere", L"Shape Ellipsoid", L"Shape Cylinder", L"Shape Capsule", L"Shape Cone", L"Shape Mesh" };
		const CResourceDescriptor_Shape	*desc = _KindDescriptorIFN<CResourceDescriptor_Shape>();
		return Nodegraph::FromWide(desc != nullptr && desc->m_ShapeType < 7 ? kTitles[desc->m_ShapeType] : L"Shape");
	}
	CParticleNode::SKeywords	CParticleNodeSamplerData_Shape::Keywords() const { return Nodegraph::ConstantKeywords("sampler data shape geometry box sphere ellipsoid cylinder capsule cone mesh"); }
	u32		CParticleNodeSamplerData_Shape::SamplerDataType() const { return Nodegraph::DataType_DataGeometry; }

	void	CParticleNodeSamplerData_Shape::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_Shape::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Shape, CResourceDescriptor_Shape>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_Shape>	CParticleNodeSamplerData_Shape::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Shape, CResourceDescriptor_Shape>(graph, [](CResourceDescriptor_Shape &desc) { desc.m_ShapeType = ShapeType_Sphere; });
	}

	bool	CParticleNodeSamplerData_Shape::DeclareAuxiliaryTypes(SCompilerEnvironment &environment) { return DeclareShapeHelpers(environment); }

	//----------------------------------------------------------------------------
	// Content hash

	namespace
	{
		void	AppendWord(u8 *&p, u32 v)
		{
			for (u32 b = 0; b < 4; ++b)
				*p++ = u8(v >> (8 * b));
		}
		void	AppendFloat(u8 *&p, float f)
		{
			u32	v;
			__builtin_memcpy(&v, &f, 4);
			AppendWord(p, v);
		}
	}

	void	CParticleNodeSamplerData_Shape::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Shape	*desc = _KindDescriptorIFN<CResourceDescriptor_Shape>();
		if (desc == nullptr)
			return;
		u8	block[48];
		u8	*p = block;
		AppendWord(p, (desc->m_SampleDimensionality << 24) | desc->m_ShapeType);
		AppendWord(p, (desc->m_TransformTranslate ? 1u : 0u) | (desc->m_TransformRotate ? 2u : 0u));
		for (u32 c = 0; c < 3; ++c)
			AppendFloat(p, desc->m_Position[c]);
		for (u32 c = 0; c < 3; ++c)
			AppendFloat(p, desc->m_Orientation[c]);
		md5.Update(block, u32(p - block));
		p = block;
		switch (desc->m_ShapeType)
		{
		case ShapeType_Box:
			for (u32 c = 0; c < 3; ++c)
				AppendFloat(p, desc->m_BoxDimensions[c]);
			break;
		case ShapeType_Sphere:
			AppendFloat(p, desc->m_Radius);
			AppendFloat(p, desc->m_InnerRadius);
			break;
		case ShapeType_Ellipsoid:
			AppendFloat(p, desc->m_Radius);
			AppendFloat(p, desc->m_InnerRadius);
			AppendWord(p, desc->m_Hemisphere ? 1u : 0u);
			break;
		case ShapeType_Cylinder:
		case ShapeType_Capsule:
			AppendFloat(p, desc->m_Radius);
			AppendFloat(p, desc->m_InnerRadius);
			AppendFloat(p, desc->m_Height);
			break;
		case ShapeType_Cone:
			AppendFloat(p, desc->m_Radius);
			AppendFloat(p, desc->m_Height);
			break;
		case ShapeType_Mesh:
			for (u32 w : { desc->m_SubMeshMode, desc->m_SubMeshIndex, desc->m_SubMeshLODLevel, desc->m_SubMeshWeight, desc->m_MeshSamplingMode,
						   desc->m_DefaultUvStream, desc->m_DefaultColorStream, desc->m_DensityColorStream, desc->m_DensityChannel })
				AppendWord(p, w);
			for (u32 c = 0; c < 3; ++c)
				AppendFloat(p, desc->m_MeshScale[c]);
			break;
		default:
			break;
		}
		if (p != block)
			md5.Update(block, u32(p - block));
		if (desc->m_ShapeType == ShapeType_Mesh && desc->m_MeshResource.Length() != 0)
			md5.Update(desc->m_MeshResource.Data(), desc->m_MeshResource.Length());
	}

	//----------------------------------------------------------------------------
	// Resource check and symbols

	void	CParticleNodeSamplerData_Shape::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_Shape	*desc = _KindDescriptorIFN<CResourceDescriptor_Shape>();
		if (desc == nullptr || desc->m_ShapeType != ShapeType_Mesh || desc->m_MeshResource.Length() == 0)
			return;
		const SCompilerLocation	location = SamplerNode::NodeLocation(this);
		const char	*path = desc->m_MeshResource.Str();
		if (!desc->MeshResourceLoaded())
		{
			// The descriptor then holds a mesh shape without mesh: nothing more to say about it.
			messages.WarningAt(1611, location, "could not load mesh asset \"%s\"", path);
			return;
		}
		const CShapeDescriptor	*shape = desc->Shape();
		if (shape == nullptr)
			return;
		if (shape->ShapeType() == ShapeType_Mesh && static_cast<const CShapeDescriptor_Mesh*>(shape)->Mesh() == nullptr)
			messages.WarningAt(1609, location, "'SubMeshIndex' property is out of range for asset \"%s\"", path);
		else if (shape->ShapeType() == ShapeType_MeshCollection && static_cast<const CShapeDescriptor_MeshCollection*>(shape)->ShapeCount() == 0)
			messages.WarningAt(1610, location, "failed setting up submeshes for asset \"%s\"", path);
	}

	void	CParticleNodeSamplerData_Shape::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
															   CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_Shape	*desc = _KindDescriptorIFN<CResourceDescriptor_Shape>();
		if (desc == nullptr)
			return;
		// A mesh shape whose mesh did not load has nothing to fold from.
		const bool	meshUsable = desc->m_MeshResource.Length() == 0 || desc->MeshResourceLoaded() || desc->m_ShapeType != ShapeType_Mesh;
		const bool	allowStatic = !m_NeverOptimize && !overridable && options.m_SamCfl && meshUsable;
		if (nameId.Id() != 0)
			_DeclareSymbol(context, allowStatic, registry, nameId, overridable, m_CachedSampler.Get());
	}

	void	CParticleNodeSamplerData_Shape::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
															  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() != 0)
			_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_Shape::_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry, CStringId nameId,
														bool overridable, CParticleSamplerCPU *sampler)
	{
		_AddSamplerSymbol(context, allowStatic, registry, nameId, overridable, CStringView("samplerShape"), sampler);
	}

	const CShapeDescriptor	*CParticleNodeSamplerData_Shape::_BoundShape(const CParticleSamplerCPU_Shape &sampler)
	{
		return sampler.Shape();
	}
	bool	CParticleNodeSamplerData_Shape::DeclareContextFree() { return true; }
}
