#include "ps_renderer_data.h"

#include "kr_mem.h"

namespace Flarewisp
{
	CRendererDataBase::CRendererDataBase(u32 rendererClass, const SParticleDeclaration::SRenderer &renderer)
	:	m_UID(renderer.m_UID)
	,	m_MaterialPath(renderer.m_MaterialPath)
	,	m_RendererClass(rendererClass)
	{
		bool	ok = m_InterfacePaths.Reserve(renderer.m_InterfacePaths.Count()) && m_Properties.Reserve(renderer.m_Properties.Count());
		for (u32 i = 0; ok && i < renderer.m_InterfacePaths.Count(); ++i)
			ok = m_InterfacePaths.PushBack(renderer.m_InterfacePaths[i]) != kInvalidIndex;
		for (u32 i = 0; ok && i < renderer.m_Properties.Count(); ++i)
			ok = m_Properties.PushBack(renderer.m_Properties[i]) != kInvalidIndex;
		ok = ok && m_Inputs.Copy(renderer.m_Inputs) && m_AdditionalInputs.Copy(renderer.m_AdditionalInputs);
		if (!ok)
		{
			m_InterfacePaths.Clear();
			m_Inputs.Clear();
			m_AdditionalInputs.Clear();
			m_Properties.Clear();
		}
		m_Valid = ok;
	}

	TRefPtr<CRendererDataBase>	CRendererDataBase::Create(u32 rendererClass, const SParticleDeclaration::SRenderer &renderer)
	{
		switch (rendererClass)
		{
		case Renderer_Billboard:	return Mem::New<CRendererDataBillboard>(renderer);
		case Renderer_Ribbon:		return Mem::New<CRendererDataRibbon>(renderer);
		case Renderer_Mesh:			return Mem::New<CRendererDataMesh>(renderer);
		case Renderer_Triangle:		return Mem::New<CRendererDataTriangle>(renderer);
		case Renderer_Decal:		return Mem::New<CRendererDataDecal>(renderer);
		case Renderer_Light:		return Mem::New<CRendererDataLight>(renderer);
		case Renderer_Sound:		return Mem::New<CRendererDataSound>(renderer);
		default:					return nullptr;
		}
	}
}
