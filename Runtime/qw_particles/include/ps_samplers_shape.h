// Shape samplers: data type 15 "dataGeometry": the resource descriptor
// (CResourceDescriptor_Shape), the CPU sampler
// (CParticleSamplerCPU_Shape) and the sampler-data node
// (CParticleNodeSamplerData_Shape). See ps_samplers.h for what every kind shares.
//
// The shape descriptor's build makes the CShapeDescriptor of its settings
// (box, sphere, ellipsoid, cylinder, capsule, cone, or a mesh when its mesh
// resource is loaded), placed at "Position" with the Euler angles of
// "Orientation" in degrees, and holds it in its default sampler descriptor.
//
// The script type "samplerShape" and, before it, the namespace "shape" of
// parametric-coordinate builders and the enumeration "shapeType". Hooks on a
// shape bound at build time (with the optimiser's static-resource bit): a
// degenerate shape (none, or a box, sphere, ellipsoid, cylinder, capsule or
// cone of zero size) folds positions to the shape's position, containment to
// false and its distance field to the distance to that point; the position
// range is the shape's bounds. Without a bound shape: the constant-false ray
// fold, the context drops, the fusion of a location draw into the random
// overload of the one call that reads it, and the merge of `intersect` and
// `intersectPCoords` of one ray.
#pragma once

#include "ps_samplers.h"

#include "ge_shapes.h"
#include "kr_containers_array.h"
#include "kr_string.h"
#include "mt_vector.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SCompilerFunctionDecl;
	struct SCompilerASTSymbolDomains;
	struct SValueRange;
	struct SCompilerIRConstant;
	struct SCompilerLocation;
	class CCompilerASTNode;
	class CCompilerIRRangesBuilder;
	class CMD5;
	class CMeshNew;

	namespace Compiler
	{
		namespace IR
		{
			class CRegID;
			struct SOp_Generic;
		}
	}

	// The sampler descriptor behind a bound shape sampler: the built shape.
	class CParticleSamplerDescriptor_Shape_Default : public CParticleSamplerDescriptor
	{
	public:
		// The id every shape runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Shape); }

		explicit CParticleSamplerDescriptor_Shape_Default(CShapeDescriptor *shape) : CParticleSamplerDescriptor(ClassSamplerKindID()), m_Shape(shape) {}

		TRefPtr<CShapeDescriptor>	m_Shape;
	};

	//----------------------------------------------------------------------------
	// Shape

	class CResourceDescriptor_Shape : public HBO::TBaseObjectConstructor<CResourceDescriptor_Shape>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Shape>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Shape);
	public:
		CResourceDescriptor_Shape();
		~CResourceDescriptor_Shape() override;

		// Builds the shape of the settings into the sampler descriptor, then the base build.
		bool		Build() override;

		static u32	FieldIndex(CStringView name);

		// The mesh resource: its submeshes once the file is read; loaded when
		// it holds any. A build picks SubMeshIndex (SubMeshMode 0; out of range
		// gives a mesh shape without mesh) or gathers every submesh into a
		// collection (other modes).
		bool		HasMeshResource() const { return m_MeshResourceSet; }
		bool		MeshResourceLoaded() const { return m_MeshResourceSet && !m_SubMeshes.Empty(); }
		bool		SetMeshResource(TMemoryView<CMeshNew* const> submeshes);
		void		ClearMeshResource();
		// The built shape, null until built.
		CShapeDescriptor	*Shape() const { return m_Shape.Get(); }

		// Saved fields.
		u32			m_SampleDimensionality = 0;
		u32			m_ShapeType = ShapeType_Sphere;
		CFloat3		m_BoxDimensions = CFloat3(1.0f);
		float		m_Radius = 1.0f;
		float		m_Height = 1.0f;
		float		m_InnerRadius = 0.0f;
		bool		m_Hemisphere = false;
		CString		m_MeshResource;
		CFloat3		m_MeshScale = CFloat3(1.0f);
		u32			m_MeshSamplingMode = 0;
		u32			m_SubMeshMode = 0;
		u32			m_SubMeshIndex = 0;
		u32			m_SubMeshLODLevel = 0;
		u32			m_SubMeshWeight = 0;
		u32			m_DefaultUvStream = 0;
		u32			m_DefaultColorStream = 0;
		u32			m_DensityColorStream = 0;
		u32			m_DensityChannel = 0;
		bool		m_TransformTranslate = true;
		bool		m_TransformRotate = true;
		CFloat3		m_Position = CFloat3(0.0f);
		CFloat3		m_Orientation = CFloat3(0.0f);

	private:
		TRefPtr<CShapeDescriptor>	m_Shape;
		TArray<TRefPtr<CMeshNew>>	m_SubMeshes;
		bool						m_MeshResourceSet = false;
	};
	typedef TRefPtr<CResourceDescriptor_Shape>	PResourceDescriptor_Shape;

	class CParticleSamplerCPU_Shape : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Shape() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Shape>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);

		// The shape of the effective sampler descriptor, or null.
		CShapeDescriptor	*Shape() const;

		// Copied from the resource at creation.
		u32			m_SampleDimensionality = 0;
		bool		m_TransformRotate = true;
		bool		m_TransformTranslate = true;
	};
	typedef TRefPtr<CParticleSamplerCPU_Shape>	PParticleSamplerCPU_Shape;

	class CParticleNodeSamplerData_Shape : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Shape>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Shape);
	public:
		typedef Compiler::IR::CRegID	CRegID;

		CParticleNodeSamplerData_Shape();
		~CParticleNodeSamplerData_Shape() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Shape	*ResourceDesc_Shape() const { return _KindDescriptor<CResourceDescriptor_Shape>(); }

		static TRefPtr<CParticleNodeSamplerData_Shape>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
		// The namespace "shape" and the enumeration "shapeType".
		static bool		DeclareShapeHelpers(SCompilerEnvironment &environment);

		// The symbol of an effect attribute sampler of data type 15 (nothing for
		// id 0), and the declaration both forms share.
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry, CStringId nameId,
									   bool overridable, CParticleSamplerCPU *sampler);

		// Node builders of the inline "shape" functions.
#define QW_SHAPE_BUILDER(name)	static CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, \
																CStringId nameId, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args, \
																SCompilerASTSymbolDomains &domains)
		QW_SHAPE_BUILDER(_ShapeExpandAsInt);
		QW_SHAPE_BUILDER(_ShapeExpandAsFloat);
		QW_SHAPE_BUILDER(_ShapeExpandMeshVertexPCoords);
		QW_SHAPE_BUILDER(_ShapeExpandMeshSurfacePCoords);
		QW_SHAPE_BUILDER(_ShapeExpandIsValidMeshSurface);
#undef QW_SHAPE_BUILDER

		// Compiler hooks of the "samplerShape" members.
		static bool		_ShapeFoldSamplePosition(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
												 const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeFoldContains(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
										   const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeFoldIntersect(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op, const CRegID *operands,
											const SCompilerIRConstant *const *constants, u32 count, u32 out[4], u32 &outOperand);
		static bool		_ShapeRangeSamplePosition(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
												  const Compiler::IR::SOp_Generic *op, SValueRange *outRange);
		static bool		_ShapeDropContext1(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeDropContext2(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeRewriteDistanceField(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeRewriteSampleFromPCoords(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		static bool		_ShapeMergeIntersect(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		// No shape, or an analytic shape of zero size (meshes never are).
		static bool		_ShapeIsDegenerate(const CShapeDescriptor *shape);
		static const CShapeDescriptor	*_BoundShape(const CParticleSamplerCPU_Shape &sampler);
		// Whether the result of the `intersectPCoords` call at `definition` is
		// read by anything but w swizzles and `sampleNormal` calls on the same
		// sampler (directly, or through swizzles, constructions and
		// reinterpretations that only feed such calls); the readers to rewrite.
		static bool		_ShapeHasForeignUse(const CCompilerIRFunctionEditor &editor, u32 definition, u32 sampler, TArray<u32> &outNormals, TArray<u32> &outWSwizzles);
		// Serves the normals (xyz) and the distance (w as int) from `hit`.
		static u32		_ShapeRedirectReaders(CCompilerIRFunctionEditor &editor, CRegID hit, TArray<u32> &normals, TArray<u32> &wSwizzles);

		PParticleSamplerCPU_Shape	m_CachedSampler;
	};
}
