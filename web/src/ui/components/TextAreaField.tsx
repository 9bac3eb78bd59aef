import { useId, type TextareaHTMLAttributes } from "react";
import { FIELD_INPUT, FIELD_LABEL } from "./fieldStyles";

export interface TextAreaFieldProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  label?: string;
}

export function TextAreaField({ label, className, id, ...rest }: TextAreaFieldProps) {
  const generatedId = useId();
  const areaId = id ?? generatedId;
  return (
    <div className={className}>
      {label !== undefined && (
        <label htmlFor={areaId} className={FIELD_LABEL}>
          {label}
        </label>
      )}
      <textarea {...rest} id={areaId} className={`${FIELD_INPUT} min-h-20 resize-y`} />
    </div>
  );
}
