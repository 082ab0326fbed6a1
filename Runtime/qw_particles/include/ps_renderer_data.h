// Renderer data: what the render side keeps of one renderer of a layer,
// copied from its SParticleDeclaration::SRenderer record (unique id,
// material path, interface paths, inputs, additional inputs, properties).
// One class per renderer class (ERendererClass order: billboard, ribbon,
// mesh, triangle, decal, light, sound), reference counted. Valid() is false
// when the copy ran out of memory (the lists are then left empty).
#pragma once

#include "ps_particle_declaration.h"

#include "kr_refcounter.h"

namespace Flarewisp
{
	class CRendererDataBase : public CRefCountedObject
	{
	public:
		enum ERendererClass : u32
		{
			Renderer_Billboard = 0, Renderer_Ribbon, Renderer_Mesh, Renderer_Triangle, Renderer_Decal, Renderer_Light, Renderer_Sound,
		};

		~CRendererDataBase() override = default;

		// A new renderer data object of that class; null for a class above 6
		// or when out of memory.
		static TRefPtr<CRendererDataBase>	Create(u32 rendererClass, const SParticleDeclaration::SRenderer &renderer);

		u32		RendererClass() const { return m_RendererClass; }
		bool	Valid() const { return m_Valid; }

		u32													m_UID = 0;
		CString												m_MaterialPath;
		TArray<CString>										m_InterfacePaths;
		TArray<SParticleDeclaration::SRenderer::SInput>		m_Inputs;
		TArray<Nodegraph::SRendererAdditionalField>			m_AdditionalInputs;
		TArray<Nodegraph::SRendererProperty>				m_Properties;

	protected:
		CRendererDataBase(u32 rendererClass, const SParticleDeclaration::SRenderer &renderer);

	private:
		u32		m_RendererClass;
		bool	m_Valid = false;
	};

	typedef TRefPtr<CRendererDataBase>	PRendererDataBase;

	template<u32 _Class>
	class TRendererData : public CRendererDataBase
	{
	public:
		static constexpr u32	kClass = _Class;
		explicit TRendererData(const SParticleDeclaration::SRenderer &renderer) : CRendererDataBase(_Class, renderer) {}
	};

	class CRendererDataBillboard : public TRendererData<CRendererDataBase::Renderer_Billboard> { public: using TRendererData::TRendererData; };
	class CRendererDataRibbon : public TRendererData<CRendererDataBase::Renderer_Ribbon> { public: using TRendererData::TRendererData; };
	class CRendererDataMesh : public TRendererData<CRendererDataBase::Renderer_Mesh> { public: using TRendererData::TRendererData; };
	class CRendererDataTriangle : public TRendererData<CRendererDataBase::Renderer_Triangle> { public: using TRendererData::TRendererData; };
	class CRendererDataDecal : public TRendererData<CRendererDataBase::Renderer_Decal> { public: using TRendererData::TRendererData; };
	class CRendererDataLight : public TRendererData<CRendererDataBase::Renderer_Light> { public: using TRendererData::TRendererData; };
	class CRendererDataSound : public TRendererData<CRendererDataBase::Renderer_Sound> { public: using TRendererData::TRendererData; };
}
