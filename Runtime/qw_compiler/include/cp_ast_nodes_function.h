// Functions declared in a script: CCompilerASTNodeFunction owns the
// signature, the body scope and the bindings of its inputs, and registers
// itself as an overload of a member function of its owning class.
// CCompilerASTNodeFunctionArgExtractor is the local of the body that stands
// for one input: a parameter, the owner object "self", or the hidden pointer
// to the return value.
#pragma once

#include "kr_containers_array.h"
#include "kr_string.h"

#include "cp_ast_scope.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	class CCompilerASTNodeFunctionArgExtractor : public CCompilerASTNodeDataViewLocal
	{
	public:
		enum EKind : s32
		{
			Kind_Parameter = 0,
			Kind_Self = 1,
			Kind_ReturnValue = 2,
		};

		// Frequency per-frame, the type of `typeNode`'s id.
		static CCompilerASTNodeFunctionArgExtractor	*Create(CCompilerASTContext *context, const SCompilerLocation &location, CStringView name,
															CCompilerASTNode *typeNode, u32 typeId, s32 kind);

		s32		ExtractorKind() const { return m_ExtractorKind; }
		s32		Index() const { return m_Index; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		// Types the type node only: the function declares its inputs itself, so
		// that a duplicate parameter name is reported without failing.
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;

		CCompilerASTNodeFunctionArgExtractor(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *typeNode, s32 kind);

	private:
		s32		m_ExtractorKind;
		s32		m_Index = -1;
	};

	class CCompilerASTNodeFunction : public CCompilerASTNode
	{
	public:
		static constexpr u32	kNoOperator = 44;

		struct SParam
		{
			CCompilerASTNode	*m_TypeNode = nullptr;		// a CCompilerASTNodeTypename
			CString				m_Name;
			u32					m_Flags = 0;
		};

		static u32	ASTNodeGUID() { return Compiler::ASTNodeClassId(Compiler::ASTClass_Function); }

		// Takes the parameter list over (left empty) and registers the overload
		// in the owner's member functions: 234 for a redefinition, 235 for a void
		// parameter; null then.
		static CCompilerASTNodeFunction	*Declare(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerLocation &endLocation,
												 CStringView name, const CString &description, u32 ownerTypeId, const PCompilerTypeClass &owner,
												 u32 operatorCode, CCompilerASTNode *returnType, TArray<SParam> &params, CCompilerASTNodeScope *body,
												 CCompilerASTNode *requirement);

		CStringView			Name() const { return m_Name.View(); }
		// The operator row an operator function defines, kNoOperator for a plain one.
		u32					OperatorCode() const { return m_OperatorCode; }
		CCompilerASTNode	*Requirement() const { return m_Requirement; }
		u32					ParamCount() const { return m_Params.Count(); }
		const SParam		&Param(u32 i) const { return m_Params[i]; }
		u32					ExtractorCount() const { return m_Extractors.Count(); }
		CCompilerASTNodeFunctionArgExtractor	*Extractor(u32 i) const { return m_Extractors[i]; }
		CCompilerASTNodeScope	*Body() const { return m_Body; }
		CCompilerASTNode	*ReturnType() const { return m_ReturnType; }
		const SCompilerLocation	&EndLocation() const { return m_EndLocation; }

		CCompilerASTNode	*Clone(CCompilerASTContext *context) const override;
		CCompilerASTNode	*LocalDispatch(SCompilerASTSymbolDomains &domains) override;
		CCompilerASTNode	*PropagateTypes(SCompilerASTSymbolDomains &domains) override;
		bool				IsSideEffectFree() const override { return false; }
		u32					ChildCount() const override { return 3 + m_Params.Count() + m_Extractors.Count(); }
		CCompilerASTNode	*Child(u32 index) const override;
		void				SetChild(u32 index, CCompilerASTNode *child) override;

		CCompilerASTNodeFunction(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerLocation &endLocation);

	private:
		u32									m_OwnerTypeId = Compiler::kVoidTypeId;
		PCompilerTypeClass					m_Owner;
		u32									m_OperatorCode = kNoOperator;
		CCompilerShortName					m_Name;
		CString								m_Description;
		CCompilerASTNode					*m_ReturnType = nullptr;
		CCompilerASTNodeScope				*m_Body = nullptr;
		CCompilerASTNode					*m_Requirement = nullptr;
		TArray<SParam>						m_Params;
		TArray<CCompilerASTNodeFunctionArgExtractor*>	m_Extractors;
		SCompilerLocation					m_EndLocation;
	};
}
